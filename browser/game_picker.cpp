#include "browser/game_picker.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "browser/game_description.h"
#include "ui/text_block.h"

namespace browser {
namespace {

// A disk image is told by its extension; only the file name of a chosen path
// is in lower case, so a directory named DSK never matches.
constexpr const char* kDiskExtension = ".dsk";
constexpr const char* kDiskSwitch = "-diska ";

bool isDiskImage(const char* chosen) { return std::strstr(chosen, kDiskExtension) != nullptr; }

// While a question is open, the status row says what is known of the game.
void showDescription(const StatusText& text) { ui::showStatusText(statusRowText(text, ui::kStatusTextRoom)); }

// Appends one blank and the option string, unless it is empty; the command
// string is never written past its end.
void appendOption(char* commandString, const char* option) {
  if (option[0] == '\0') return;
  const std::size_t used = strnlen(commandString, kCommandStringSize - 1);
  std::snprintf(commandString + used, kCommandStringSize - used, " %s", option);
}

}  // namespace

GamePicker::GamePicker() : FileSelector("", kGamePatterns, nullptr) {}

void GamePicker::writeCommandArgument(char* commandString) {
  if (result() != ui::kResultAccept) return;
  char chosen[dos::kPathSize];
  copyPath(chosen);
  const char* prefix = isDiskImage(chosen) ? kDiskSwitch : "";
  std::snprintf(commandString, kCommandStringSize, "%s%s", prefix, chosen);
}

SetupGamePicker::SetupGamePicker() = default;

void SetupGamePicker::accept() {
  FileSelector::accept();
  if (keepBrowsing()) return;

  // A file was chosen: the selector's accept has ended the run with 0. Each
  // question is a fresh menu, so it opens on its default row.
  char chosen[dos::kPathSize];
  copyPath(chosen);
  const GameDescription description = describeChosenGame(dos::hostPathOf(chosen).c_str(), isDiskImage(chosen));
  int answer = ui::kResultAccept;
  {
    auto model = std::make_unique<setup::OptionMenu>(setup::kEmulationModelOption);
    showDescription(description.model);
    answer = runChild(model.get());
    model->optionString(modelOption_);
  }
  if (answer == ui::kResultAccept) {
    auto mapper = std::make_unique<setup::OptionMenu>(setup::kMegaromMapperOption);
    showDescription(description.mapper);
    answer = runChild(mapper.get());
    mapper->optionString(mapperOption_);
  }

  // Esc in either question goes back to the listing; F10 has already ended
  // this run with 2 through runChild.
  if (answer == ui::kResultBack) startRunning();
}

void SetupGamePicker::writeCommandArgument(char* commandString) {
  if (result() != ui::kResultAccept) return;
  GamePicker::writeCommandArgument(commandString);
  appendOption(commandString, modelOption_);
  appendOption(commandString, mapperOption_);
}

}  // namespace browser
