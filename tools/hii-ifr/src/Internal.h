// What the library's sources share beyond Reader.h.
#pragma once

#include "Reader.h"

namespace hii::detail {

// BuildExpression without the Result wrapping (throws Failure).
Expression BuildExpressionOrThrow(const std::vector<IfrOp> &Ops);

} // namespace hii::detail
