#include "emulator/openmsx_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/tests/temp_tree.h"

namespace dos {
namespace {

using Words = std::vector<std::string>;

std::string machine(const char* type, const char* manufacturer) {
  return std::string("<msxconfig><info><manufacturer>") + manufacturer + "</manufacturer><type>" + type +
         "</type></info></msxconfig>";
}

class OpenmsxRunnerTest : public ::testing::Test {
 protected:
  OpenmsxRunnerTest() {
    data.user = tree.path("user");
    data.system = tree.path("system");
    tree.directory("user/machines/Both");
    tree.directory("system/machines");
    tree.file("user/machines/Both/hardwareconfig.xml", machine("MSX2", "Philips"));
    tree.file("system/machines/Both.xml", machine("MSX", "C-BIOS"));
    tree.file("system/machines/C-BIOS_MSX2+.xml", machine("MSX2+", "C-BIOS"));
    tree.file("system/machines/Turbo.xml", machine("MSXturboR", "Panasonic"));
  }

  testing::TempTree tree;
  OpenmsxData data;
};

TEST_F(OpenmsxRunnerTest, AMachineIsTheUsersBeforeTheSystemsAndOfTheModelItsTypeNames) {
  const MachineFacts both = machineFacts(data, "Both");
  EXPECT_TRUE(both.found);
  EXPECT_EQ(both.model, MsxModel::kMsx2);
  EXPECT_FALSE(both.cbios);
  const MachineFacts turbo = machineFacts(data, "Turbo");
  EXPECT_TRUE(turbo.found);
  EXPECT_EQ(turbo.model, MsxModel::kNone);
  EXPECT_FALSE(machineFacts(data, "Missing").found);
  EXPECT_EQ(defaultMachine(data), "C-BIOS_MSX2+");
}

TEST_F(OpenmsxRunnerTest, TheWordsThatTheCommandStringCanHold) {
  const struct {
    Words words;
    const char* config;
    Words arguments;
  } cases[] = {
      // The first model counts; a switch without its value at the end, and
      // words of no meaning here, change nothing.
      {{"-msx1", "-msx2+", "/g/a.rom", "-rom"}, "", {"-machine", "C-BIOS_MSX1", "-cart", "/g/a.rom"}},
      {{"-x", "/g/a.rom", "/g/b.rom"}, "", {"-cart", "/g/a.rom"}},
      {{"-diska"}, "", {}},
      // A model's value that the option does not know is no model.
      {{"/g/a.rom"}, "-msx3 ", {"-cart", "/g/a.rom"}},
      // The mapper goes with a cartridge only.
      {{"-rom", "4"}, "", {}},
      {{"-diska", "/g/a.dsk", "-rom", "4"}, "", {"-diska", "/g/a.dsk"}},
  };
  for (const auto& c : cases) {
    const OpenmsxLaunch launch = openmsxLaunch(c.words, c.config, data);
    EXPECT_EQ(launch.arguments, c.arguments) << c.words.size();
    EXPECT_TRUE(launch.perRunSettings.empty());
  }
  // A disk image on a C-BIOS machine, the default one being of that model.
  const OpenmsxLaunch disk = openmsxLaunch({"-diska", "/g/a.dsk"}, "-msx2+ ", data);
  EXPECT_TRUE(disk.diskRefused);
  EXPECT_FALSE(disk.defaultOfAnotherModel);
  // The options' settings are the run's own.
  const OpenmsxLaunch options = openmsxLaunch({}, "-volume 0 -swapbuttons 1 -ram 8 ", data);
  EXPECT_EQ(options.perRunSettings,
            (std::set<std::string>{"master_volume", "keyjoystick1.triga", "keyjoystick1.trigb"}));
}

}  // namespace
}  // namespace dos
