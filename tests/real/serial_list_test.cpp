// The listing of the serial devices present, on scratch trees standing in for /dev and /sys:
// which names count, their order and descriptions, and that nothing planted (a dangling or
// looping link, a FIFO in a device's or a sysfs attribute's place, a FIFO for the by-id folder)
// keeps it from answering at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "file_test_support.h"
#include "platform/posix/serial_list.h"

namespace {

namespace fs = std::filesystem;

// Every tty of the trees is a link to /dev/null: a character device that anyone may name,
// without the right to make device nodes.
class SerialListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        dev = scratch / "dev";
        sys = scratch / "sys";
        fs::create_directories(dev + "/serial/by-id");
        fs::create_directories(sys + "/class/tty");
    }

    void Link(const std::string& target, const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    }
    void Fifo(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        fifos.push_back(path);
    }
    void Put(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        PutFile(path, text);
    }

    // The listing, which must come back at once whatever the trees hold.
    std::vector<SerialDeviceEntry> List() {
        std::vector<SerialDeviceEntry> devices;
        FinishesWithin(
            std::chrono::milliseconds(5000), [&] { devices = ListSerialDevicesUnder(dev, sys); },
            [&] {
                for (const std::string& fifo : fifos)
                    ReleaseFifo(fifo);
            });
        return devices;
    }

    ScratchDirectory scratch{"serial-list"};
    std::string dev, sys;
    std::vector<std::string> fifos;
};

TEST_F(SerialListTest, ListsByIdNamesFirstThenTheTtysThatExistInNameOrderWithDescriptions) {
    const std::string byId = dev + "/serial/by-id/";
    // A USB adapter as udev names it, and its tty with the USB device two levels above it.
    Link("../../ttyUSB0", byId + "usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    Link("/dev/null", dev + "/ttyUSB0");
    Link("../../../devices/usb1/1-1/1-1:1.0/ttyUSB0", sys + "/class/tty/ttyUSB0/device");
    fs::create_directories(sys + "/devices/usb1/1-1/1-1:1.0/ttyUSB0");
    Put(sys + "/devices/usb1/1-1/manufacturer", "FTDI\n");
    Put(sys + "/devices/usb1/1-1/product", "FT232R USB UART\n");
    // By-id names that lead nowhere, in a circle, or to a FIFO.
    Link("../../ttyUSB7", byId + "usb-Unplugged_Modem-if00");
    Link("usb-Circle", byId + "usb-Circle");
    Fifo(dev + "/planted");
    Link("../../planted", byId + "usb-Planted_Fifo-if00");
    // Numbers in value order; a product that is a FIFO and a device link that dangles describe
    // nothing.
    Link("/dev/null", dev + "/ttyUSB10");
    Link("/dev/null", dev + "/ttyUSB2");
    Fifo(sys + "/devices/usb1/1-3/product");
    Link("../../../devices/usb1/1-3", sys + "/class/tty/ttyUSB2/device");
    Link("../../../devices/gone", sys + "/class/tty/ttyUSB10/device");
    // An ACM modem whose interface's parent names only its product.
    Link("/dev/null", dev + "/ttyACM0");
    Link("../../../devices/usb1/1-2/1-2:1.0", sys + "/class/tty/ttyACM0/device");
    fs::create_directories(sys + "/devices/usb1/1-2/1-2:1.0");
    Put(sys + "/devices/usb1/1-2/product", "V.92 Modem \x01\n");
    Fifo(dev + "/ttyACM1");
    // ttyS: a UART (type 4), none (type 0), one sysfs says nothing about, and a plain file.
    Link("/dev/null", dev + "/ttyS0");
    Put(sys + "/class/tty/ttyS0/type", "4\n");
    Link("/dev/null", dev + "/ttyS1");
    Put(sys + "/class/tty/ttyS1/type", "0\n");
    Link("/dev/null", dev + "/ttyS2");
    Put(dev + "/ttyS3", "not a device");
    // Names of other kinds.
    Link("/dev/null", dev + "/ttyUSBx");
    Link("/dev/null", dev + "/tty1");

    const std::vector<SerialDeviceEntry> devices = List();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {byId + "usb-FTDI_FT232R_USB_UART_A1-if00-port0", "FTDI FT232R USB UART"},
        {dev + "/ttyUSB0", "FTDI FT232R USB UART"},
        {dev + "/ttyUSB2", ""},
        {dev + "/ttyUSB10", ""},
        {dev + "/ttyACM0", "V.92 Modem ?"},
        {dev + "/ttyS0", ""},
        {dev + "/ttyS2", ""},
    };
    ASSERT_EQ(devices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(devices[i].path, expected[i].first) << i;
        EXPECT_EQ(devices[i].description, expected[i].second) << i;
    }
}

// A FIFO where the by-id folder belongs and no sysfs at all: the ttys are listed, undescribed.
TEST_F(SerialListTest, APlantedByIdFifoAndNoSysfsStillListTheTtys) {
    fs::remove_all(dev + "/serial/by-id");
    Fifo(dev + "/serial/by-id");
    fs::remove_all(sys);
    Link("/dev/null", dev + "/ttyS0");
    Link("/dev/null", dev + "/ttyACM3");

    const std::vector<SerialDeviceEntry> devices = List();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].path, dev + "/ttyACM3");
    EXPECT_EQ(devices[1].path, dev + "/ttyS0");
    EXPECT_EQ(devices[0].description, "");
    EXPECT_EQ(devices[1].description, "");
}

} // namespace
