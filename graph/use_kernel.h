#pragma once

// Refers to every kernel source by name, so that a static link keeps each
// source and its registrar object. Include from exactly one source: it
// defines variables.

int touch_kernel_ADD();
int touch_kernel_CONV();
int touch_kernel_CLIP();
int touch_kernel_SHAPE();
int touch_kernel_GATHER();
int touch_kernel_UNSQUEEZE();
int touch_kernel_CONCAT();
int touch_kernel_GLOBALAVERAGEPOOL();
int touch_kernel_RESHAPE();
int touch_kernel_GEMM();
int touch_kernel_CONSTANT();

int ADD_kernel_registrar_ = touch_kernel_ADD();
int CONV_kernel_registrar_ = touch_kernel_CONV();
int CLIP_kernel_registrar_ = touch_kernel_CLIP();
int SHAPE_kernel_registrar_ = touch_kernel_SHAPE();
int GATHER_kernel_registrar_ = touch_kernel_GATHER();
int UNSQUEEZE_kernel_registrar_ = touch_kernel_UNSQUEEZE();
int CONCAT_kernel_registrar_ = touch_kernel_CONCAT();
int GLOBALAVERAGEPOOL_kernel_registrar_ = touch_kernel_GLOBALAVERAGEPOOL();
int RESHAPE_kernel_registrar_ = touch_kernel_RESHAPE();
int GEMM_kernel_registrar_ = touch_kernel_GEMM();
int CONSTANT_kernel_registrar_ = touch_kernel_CONSTANT();
