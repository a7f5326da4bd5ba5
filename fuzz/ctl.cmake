# Fuzz target of the control server: a client's bytes through a session,
# with the verb table of the server's tests. Seeds: fuzz/corpus/<target>/,
# real command exchanges made by ctl/make_seeds.py.
nsw_fuzz_target(fuzz_ctl_session
  SOURCES ctl/fuzz_ctl_session.cpp ${PROJECT_SOURCE_DIR}/tests/ctl/ctl_verbs.cpp
  DEPS nsw_ctl)
