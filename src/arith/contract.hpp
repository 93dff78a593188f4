// MODDET_ASSERT: a "Requires" of an internal header, checked in debug builds
// and in sanitizer builds (MODDET_CHECK_CONTRACTS); release builds check
// nothing that the library's conventions leave unchecked.
#pragma once

#if !defined(NDEBUG) || defined(MODDET_CHECK_CONTRACTS)
#define MODDET_CONTRACTS_CHECKED 1
#define MODDET_ASSERT(cond)                     \
  (__builtin_expect(static_cast<bool>(cond), 1) \
       ? static_cast<void>(0)                   \
       : ::moddet::detail::contract_violated(#cond, __FILE__, __LINE__))
#else
#define MODDET_CONTRACTS_CHECKED 0
#define MODDET_ASSERT(cond) static_cast<void>(0)
#endif

namespace moddet::detail {

// Names the broken precondition on standard error and aborts: a caller's
// fault, so never the fatal path's "one line on stdout, exit 1".
[[noreturn]] void contract_violated(const char *cond, const char *file, int line) noexcept;

}  // namespace moddet::detail
