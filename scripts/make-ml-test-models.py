#!/usr/bin/python3
"""Writes the tiny ONNX models the learned-model tests load (tests/fenro_ml/models/).

Run with Debian's python3-onnx: /usr/bin/python3 scripts/make-ml-test-models.py
Each good model reads one row of the apply step's eleven features (a free batch dimension first); the bad
ones (bad_*.onnx) are what a loader must refuse, and the apply step's filter with it.
"""
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FEATURES = 11
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fenro_ml", "models")


def weights(name, columns):
    """Picks feature column j for output column j (the rest of the rows are zero)."""
    matrix = np.zeros((FEATURES, columns), dtype=np.float32)
    for j in range(columns):
        matrix[j, j] = 1.0
    return numpy_helper.from_array(matrix, name)


def save(graph, file_name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="ostrel-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(OUT_DIR, file_name))


def features_input():
    return helper.make_tensor_value_info("features", TensorProto.FLOAT, ["batch", FEATURES])


def acceptance_by_move_type():
    """Score = the normalised move type (feature column 0)."""
    graph = helper.make_graph(
        [helper.make_node("MatMul", ["features", "w"], ["acceptance"])],
        "acceptance_by_move_type",
        [features_input()],
        [helper.make_tensor_value_info("acceptance", TensorProto.FLOAT, ["batch", 1])],
        [weights("w", 1)],
    )
    save(graph, "acceptance_by_move_type.onnx")


def two_outputs():
    """Output 0 as above; output 1 the first three feature columns."""
    graph = helper.make_graph(
        [helper.make_node("MatMul", ["features", "w1"], ["acceptance"]),
         helper.make_node("MatMul", ["features", "w3"], ["first_three"])],
        "two_outputs",
        [features_input()],
        [helper.make_tensor_value_info("acceptance", TensorProto.FLOAT, ["batch", 1]),
         helper.make_tensor_value_info("first_three", TensorProto.FLOAT, ["batch", 3])],
        [weights("w1", 1), weights("w3", 3)],
    )
    save(graph, "two_outputs.onnx")


def score_graph(name, inputs, nodes, output, initializers):
    """A graph of `nodes` from `inputs` to the single output `output`."""
    return helper.make_graph(nodes, name, inputs, [output], initializers)


def score_output(elem_type=TensorProto.FLOAT, dims=("batch", 1)):
    return helper.make_tensor_value_info("acceptance", elem_type, list(dims))


def bad_models():
    """Models with one fault each: the loader or the apply step's filter must refuse them."""
    matmul = helper.make_node("MatMul", ["features", "w"], ["acceptance"])
    score = helper.make_node("MatMul", ["features", "w"], ["score"])
    models = {
        # Input 0 is a sequence of tensors.
        "bad_sequence_input": score_graph(
            "sequence_input",
            [helper.make_tensor_sequence_value_info("features", TensorProto.FLOAT, ["batch", FEATURES])],
            [helper.make_node("SequenceAt", ["features", "position"], ["acceptance"])],
            score_output(dims=("batch", FEATURES)),
            [numpy_helper.from_array(np.array(0, dtype=np.int64), "position")]),
        # A constant: nothing to feed.
        "bad_no_inputs": score_graph(
            "no_inputs", [],
            [helper.make_node("Constant", [], ["acceptance"],
                              value=numpy_helper.from_array(np.zeros((1, 1), dtype=np.float32)))],
            score_output(dims=(1, 1)), []),
        # A second input the optimiser does not feed.
        "bad_two_inputs": score_graph(
            "two_inputs",
            [features_input(), helper.make_tensor_value_info("offsets", TensorProto.FLOAT, ["batch", FEATURES])],
            [helper.make_node("Add", ["features", "offsets"], ["sum"]),
             helper.make_node("MatMul", ["sum", "w"], ["acceptance"])],
            score_output(), [weights("w", 1)]),
        # One sample holds 65536 x 65536 values: more than an int counts.
        "bad_huge_input": score_graph(
            "huge_input",
            [helper.make_tensor_value_info("features", TensorProto.FLOAT, ["batch", 65536, 65536])],
            [helper.make_node("ReduceMax", ["features"], ["acceptance"], axes=[1, 2], keepdims=0)],
            score_output(dims=("batch",)), []),
        # A free feature count: the size of a sample is unknown.
        "bad_free_features": score_graph(
            "free_features", [helper.make_tensor_value_info("features", TensorProto.FLOAT, ["batch", "n"])],
            [matmul], score_output(), [weights("w", 1)]),
        # Outputs that are not floats.
        "bad_bool_output": score_graph(
            "bool_output", [features_input()],
            [score, helper.make_node("Greater", ["score", "half"], ["acceptance"])],
            score_output(TensorProto.BOOL),
            [weights("w", 1), numpy_helper.from_array(np.array(0.5, dtype=np.float32), "half")]),
        "bad_int8_output": score_graph(
            "int8_output", [features_input()],
            [score, helper.make_node("Cast", ["score"], ["acceptance"], to=TensorProto.INT8)],
            score_output(TensorProto.INT8), [weights("w", 1)]),
        # Declares one value per sample but computes as many as it has features above 1000: none.
        "bad_short_output": score_graph(
            "short_output", [features_input()],
            [helper.make_node("Reshape", ["features", "flat_shape"], ["flat"]),
             helper.make_node("Greater", ["flat", "limit"], ["keep"]),
             helper.make_node("Compress", ["features", "keep"], ["acceptance"], axis=1)],
            score_output(),
            [numpy_helper.from_array(np.array([-1], dtype=np.int64), "flat_shape"),
             numpy_helper.from_array(np.array(1000, dtype=np.float32), "limit")]),
        # Sound models of the wrong size for the apply step: three features, or two scores.
        "bad_three_features": score_graph(
            "three_features", [helper.make_tensor_value_info("features", TensorProto.FLOAT, ["batch", 3])],
            [matmul], score_output(),
            [numpy_helper.from_array(np.ones((3, 1), dtype=np.float32), "w")]),
        "bad_two_scores": score_graph(
            "two_scores", [features_input()], [matmul], score_output(dims=("batch", 2)), [weights("w", 2)]),
    }
    for name, graph in models.items():
        save(graph, name + ".onnx")


if __name__ == "__main__":
    os.makedirs(OUT_DIR, exist_ok=True)
    acceptance_by_move_type()
    two_outputs()
    bad_models()
