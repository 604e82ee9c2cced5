#pragma once
// Test programs that run ONNX Runtime: the prebuilt runtime is not built with the sanitizers and keeps a
// few bytes of its own process-wide state until exit, which LeakSanitizer would report. Only allocations
// made inside the runtime's library are exempt; every leak of the project's code is still reported.

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
