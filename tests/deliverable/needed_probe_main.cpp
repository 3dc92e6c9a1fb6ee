// A program that needs the probe library, to show that the dependency check can fail.
int ZoltNeededProbe();

int main() {
  return ZoltNeededProbe() == 7 ? 0 : 1;
}
