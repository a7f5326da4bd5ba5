// The control server's log lines. Each starts with the name of the function
// it speaks for, "<function>: ", and the macros below put that name in, so
// that no call spells it (or misspells it, or names another function).
//
// Most lines speak for the function that logs: CTL_LOG and CTL_SESSION_LOG
// take its __func__. A step split out of a callback or an entry point
// speaks for that function instead; it takes the name as a parameter
// `const char* caller = __builtin_FUNCTION()` (the name of the function
// that calls the step, which std::source_location spells as a whole
// signature) and logs with the _AS forms.
#pragma once

// "<function>: <format>" through `logger`, a ctl_logfunc.
#define CTL_LOG(logger, type, format, ...) \
  CTL_LOG_AS(__func__, logger, type, format __VA_OPT__(, ) __VA_ARGS__)
#define CTL_LOG_AS(function, logger, type, format, ...) \
  (logger)((type), "%s: " format, (function)__VA_OPT__(, ) __VA_ARGS__)

// "<function>: <peer address>: <format>" through the logger of the server
// of `sess`, a ctl_session.
#define CTL_SESSION_LOG(sess, type, format, ...) \
  CTL_SESSION_LOG_AS(__func__, sess, type, format __VA_OPT__(, ) __VA_ARGS__)
#define CTL_SESSION_LOG_AS(function, sess, type, format, ...)    \
  CTL_LOG_AS(function, (sess)->ctx->logger, type, "%s: " format, \
             (sess)->satext __VA_OPT__(, ) __VA_ARGS__)
