// A shared library that no shipped program may need; the dependency check must refuse a program
// that links it.
int ZoltNeededProbe() {
  return 7;
}
