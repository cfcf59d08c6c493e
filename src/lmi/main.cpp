#include "lmi/EntryRoutine.h"

int main(int argc, const char** argv) {
  return osmi::runEntryRoutine(argc, argv, osmi::realEntryDependencies());
}
