// A shared library without a plug-in entry point.
extern "C" int fixture_something() {
  return 1;
}
