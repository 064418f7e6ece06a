#pragma once

// Refers to every operator source by name, so that a static link keeps each
// source and its registrar object. Include from exactly one source: it
// defines variables.

int touch_op_ADD();
int touch_op_CONV();
int touch_op_CLIP();
int touch_op_SHAPE();
int touch_op_GATHER();
int touch_op_UNSQUEEZE();
int touch_op_CONCAT();
int touch_op_GLOBALAVERAGEPOOL();
int touch_op_RESHAPE();
int touch_op_GEMM();
int touch_op_CONSTANT();

int ADD_op_registrar_ = touch_op_ADD();
int CONV_op_registrar_ = touch_op_CONV();
int CLIP_op_registrar_ = touch_op_CLIP();
int SHAPE_op_registrar_ = touch_op_SHAPE();
int GATHER_op_registrar_ = touch_op_GATHER();
int UNSQUEEZE_op_registrar_ = touch_op_UNSQUEEZE();
int CONCAT_op_registrar_ = touch_op_CONCAT();
int GLOBALAVERAGEPOOL_op_registrar_ = touch_op_GLOBALAVERAGEPOOL();
int RESHAPE_op_registrar_ = touch_op_RESHAPE();
int GEMM_op_registrar_ = touch_op_GEMM();
int CONSTANT_op_registrar_ = touch_op_CONSTANT();
