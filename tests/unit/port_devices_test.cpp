// The device behind each COM port: which typed devices are refused and why, and what a port
// maps to (the settings file as it is now, the default ttyS, a choice made since the start).
#include <gtest/gtest.h>

#include <string>

#include "file_test_support.h"
#include "link/port_devices.h"

namespace {

TEST(PortDeviceCheckTest, AcceptsPathsAndNetworkModemsAndNamesWhatIsWrongWithTheRest) {
    const struct {
        std::string text;
        PortDeviceProblem problem;
    } cases[] = {
        {"/dev/ttyUSB0", PortDeviceProblem::None},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0", PortDeviceProblem::None},
        {"tcp:modem.lan:7001", PortDeviceProblem::None},
        {"tcp:[::1]:65535", PortDeviceProblem::None},
        {"tcp:10.0.0.5:1", PortDeviceProblem::None},
        {"", PortDeviceProblem::Empty},
        {"ttyUSB0", PortDeviceProblem::NotADevice},
        {"COM1", PortDeviceProblem::NotADevice},
        {"./ttyUSB0", PortDeviceProblem::NotADevice},
        {"/", PortDeviceProblem::NotADevice},
        {"/dev/tty\x01", PortDeviceProblem::NotADevice},
        {"TCP:modem:7001", PortDeviceProblem::NotADevice},
        {"tcp:host:port", PortDeviceProblem::BadTcp},
        {"tcp:modem", PortDeviceProblem::BadTcp},
        {"tcp::7001", PortDeviceProblem::BadTcp},
        {"tcp:modem:", PortDeviceProblem::BadTcp},
        {"tcp:modem:0", PortDeviceProblem::BadTcp},
        {"tcp:modem:65536", PortDeviceProblem::BadTcp},
        {"tcp:modem:0000007001", PortDeviceProblem::BadTcp},
        {"tcp:my modem:7001", PortDeviceProblem::BadTcp},
        {"/" + std::string(kPortDeviceChars - 1, 'd'), PortDeviceProblem::None},
        {"/" + std::string(kPortDeviceChars, 'd'), PortDeviceProblem::TooLong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckPortDevice(c.text), c.problem) << c.text;
        EXPECT_EQ(std::string(PortDeviceMessage(CheckPortDevice(c.text))).empty(),
                  c.problem == PortDeviceProblem::None)
            << c.text;
    }
    EXPECT_EQ(TrimmedDevice(" \t/dev/ttyACM0  "), "/dev/ttyACM0");
    EXPECT_EQ(TrimmedDevice("   "), "");
}

class PortDeviceMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        ResetPortDevices();
    }
    void TearDown() override { ResetPortDevices(); }

    void PutSettings(const std::string& text) {
        std::filesystem::create_directories(scratch / "quorvane");
        PutFile(scratch / "quorvane/NUV.INI", text);
    }

    ScratchDirectory scratch{"ports"};
    ScopedEnv config{"XDG_CONFIG_HOME", scratch.Path().c_str()};
};

TEST_F(PortDeviceMapTest, APortShowsItsChoiceElseTheFileAsItIsNowElseItsTtyS) {
    for (int number = 1; number <= kComPorts; ++number)
        EXPECT_EQ(PortDevice(number), "/dev/ttyS" + std::to_string(number - 1));
    EXPECT_EQ(PortDevice(0), "");
    EXPECT_EQ(PortDevice(5), "");

    // Edited by hand while the program runs: seen at once.
    PutSettings("[NUV]\nCom=2\n[Ports]\ncom2=/dev/ttyUSB0\nCOM3=tcp:modem.lan:7001\n");
    EXPECT_EQ(PortDevice(2), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevice(3), "tcp:modem.lan:7001");

    // A choice that is what the port has already is no choice; another one wins over the file.
    ChoosePortDevice(2, "/dev/ttyUSB0");
    EXPECT_EQ(ChosenPortDevice(2), "");
    ChoosePortDevice(3, "/dev/ttyACM0");
    EXPECT_EQ(ChosenPortDevice(3), "/dev/ttyACM0");
    EXPECT_EQ(PortDevice(3), "/dev/ttyACM0");
    PutSettings("[Ports]\nCOM3=/dev/ttyS7\n");
    EXPECT_EQ(PortDevice(3), "/dev/ttyACM0");
    // Ports beyond the four have no device to choose.
    ChoosePortDevice(5, "/dev/ttyUSB1");
    EXPECT_EQ(ChosenPortDevice(5), "");
}

} // namespace
