// The program's entry.
#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  StartProcess(argc, argv, "V06.5E");
  StartConsole();
  Halt(0);
}
