// A small program on the terminal console, for the tests that run it in a
// real terminal.
//
//   platform_console_demo show     glyphs and colours, then a key and a line
//   platform_console_demo break    polls the keyboard until a user break
//   platform_console_demo suspend  writes its process id, then waits for a key
//   platform_console_demo stderr   writes to standard error while the screen is up
//   platform_console_demo mouse    waits for a mouse button or a key
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/process.h"

namespace {

void ReportExit(uint16_t exitCode, ErrorLocation) {
  SetForeground(ColourText);
  WriteText("exit procedure ");
  WriteInteger(exitCode);
  WriteLineEnd();
}

void ShowGlyphsAndColours() {
  SetForeground(ColourFrame);
  WriteText("╔════╗");
  WriteLineEnd();
  WriteText("║");
  SetForeground(ColourName);
  WriteText("☺♦↓√");
  SetForeground(ColourFrame);
  WriteText("║");
  WriteLineEnd();
  WriteText("╚════╝");
  WriteLineEnd();
  SetForeground(ColourWarning);
  WriteText("Blink");
  SetAttribute(ColourText);
  WriteText(" plain ");
  SetAttribute(0x1E);  // yellow on blue
  WriteText("YellowOnBlue");
  SetAttribute(ColourText);
  WriteLineEnd();
  WriteText("Accents: äöüé ß");
  WriteLineEnd();
}

void ReadAKeyAndALine() {
  WriteText("Key: ");
  uint8_t code = ReadKey();
  WriteText("code ");
  WriteInteger(code);
  if (code == 0) {
    WriteText(" ");
    WriteInteger(ReadKey());
  }
  WriteLineEnd();
  WriteText("Line: ");
  char line[20];
  std::size_t length = ReadLine(line, sizeof line);
  WriteText("Line [");
  WriteText(std::string_view(line, length));
  WriteText("]");
  WriteLineEnd();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "show";
  StartConsole(ConsoleBackend::Terminal);
  EnableBlink();
  SetExitProcedure(ReportExit);
  if (mode == "show") {
    ShowGlyphsAndColours();
    ReadAKeyAndALine();
  } else if (mode == "break") {
    WriteText("Running");
    WriteLineEnd();
    for (uint64_t polls = 0;; ++polls) {
      if (KeyPressed()) {
        WriteText("key ");
        WriteInteger(ReadKey());
        WriteLineEnd();
      }
      if (polls % 100000 == 0) {
        // A busy status line, as the walk writes one, away from the cursor.
        int column = WhereX(), row = WhereY();
        GotoXY(1, 20);
        WriteText("polls ");
        WriteInteger(static_cast<int64_t>(polls));
        GotoXY(column, row);
      }
    }
  } else if (mode == "suspend") {
    WriteText("Waiting pid ");
    WriteInteger(::getpid());
    WriteLineEnd();
    WriteText("Key: ");
    WriteInteger(ReadKey());
    WriteLineEnd();
  } else if (mode == "stderr") {
    WriteText("Screen up");
    WriteLineEnd();
    std::fprintf(stderr, "stray message\n");
    std::fflush(stderr);
    WriteText("Key: ");
    WriteInteger(ReadKey());
    WriteLineEnd();
  } else if (mode == "mouse") {
    WriteText(MousePresent() ? "Mouse present" : "No mouse");
    WriteLineEnd();
    uint16_t buttons = 0, column = 0, row = 0;
    while (buttons == 0 && !KeyPressed()) {
      if (MousePresent()) MouseStatus(buttons, column, row);
    }
    if (buttons != 0) {
      WriteText("buttons ");
      WriteInteger(buttons);
      WriteText(" at ");
      WriteInteger(column);
      WriteText(",");
      WriteInteger(row);
    } else {
      WriteText("key ");
      WriteInteger(ReadKey());
    }
    WriteLineEnd();
  }
  WriteText("Done");
  WriteLineEnd();
  SetExitProcedure(nullptr);
  Halt(0);
}
