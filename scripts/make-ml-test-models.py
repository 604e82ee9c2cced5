#!/usr/bin/python3
"""Writes the tiny ONNX models the learned-model tests load (tests/fenro_ml/models/).

Run with Debian's python3-onnx: /usr/bin/python3 scripts/make-ml-test-models.py
Each model reads one row of the apply step's eleven features (a free batch dimension first).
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


if __name__ == "__main__":
    os.makedirs(OUT_DIR, exist_ok=True)
    acceptance_by_move_type()
    two_outputs()
