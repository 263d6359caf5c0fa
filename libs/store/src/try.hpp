// Early return for std::expected results inside the store.
#pragma once

#include <expected>
#include <utility>

#define QV_STORE_CONCAT_(a, b) a##b
#define QV_STORE_CONCAT(a, b) QV_STORE_CONCAT_(a, b)

#define QV_STORE_TRY_IMPL(tmp, decl, expr)                      \
  auto tmp = (expr);                                            \
  if (!tmp) return std::unexpected(std::move(tmp).error());     \
  decl = std::move(*tmp)

// QV_TRY(declaration-or-lvalue, expression): assigns the value or returns the error as it is.
#define QV_TRY(decl, expr) QV_STORE_TRY_IMPL(QV_STORE_CONCAT(qv_try_, __LINE__), decl, expr)
#define QV_DB_TRY(decl, expr) QV_TRY(decl, expr)

// QV_TRY_VOID(expression): returns the error of a failed expression.
#define QV_TRY_VOID(expr)                                                          \
  do {                                                                             \
    auto qv_try_void_ = (expr);                                                    \
    if (!qv_try_void_) return std::unexpected(std::move(qv_try_void_).error());    \
  } while (0)
