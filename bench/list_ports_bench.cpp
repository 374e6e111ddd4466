// What --list-ports costs, for a completion script that calls it on every Tab:
//
//   list_ports_bench [PATH-TO-TAKSOR [RUNS]]
//
// In the process: the port inventory over a fake sysfs and /dev of twelve ports (four UARTs,
// four USB adapters with by-id and by-path names, two ACM and two AMBA ports) and this
// machine's real /proc (in the program too: the tree's proc/ leads there), so the scan of every
// process's descriptors costs what it costs here. With a path: the whole program, `taksor
// --list-ports` and `taksor --list-ports --json` over the same tree (TAKSOR_SYSTEM_ROOT), start to
// exit.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system_inspection/port_inventory.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void link(const fs::path& path, const fs::path& target) {
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

// Twelve ports under `root`, laid out as the kernel and udev lay them out.
void buildTree(const fs::path& root) {
  const fs::path sys = root / "sys";
  const fs::path dev = root / "dev";
  const auto tty = [&](const std::string& name, const std::string& device) {
    fs::create_directories(sys / "class/tty" / name);
    fs::create_directories(sys / device);
    link(sys / "class/tty" / name / "device", sys / device);
    write(dev / name, "");
  };
  for (int i = 0; i < 4; ++i) {
    const std::string name = "ttyS" + std::to_string(i);
    write(sys / "class/tty" / name / "type", "4\n");
    tty(name, "devices/pnp0/00:0" + std::to_string(i));
    link(sys / "devices/pnp0" / ("00:0" + std::to_string(i)) / "driver",
         "../../../bus/pnp/drivers/serial");
  }
  for (int i = 0; i < 4; ++i) {
    const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(i + 1);
    const std::string name = "ttyUSB" + std::to_string(i);
    tty(name, usb + "/1-" + std::to_string(i + 1) + ":1.0/" + name);
    link(sys / usb / ("1-" + std::to_string(i + 1) + ":1.0") / name / "driver",
         "../../../../../../../bus/usb-serial/drivers/ftdi_sio");
    write(sys / usb / "idVendor", "0403\n");
    write(sys / usb / "idProduct", "6001\n");
    write(sys / usb / "manufacturer", "FTDI\n");
    write(sys / usb / "product", "FT232R USB UART\n");
    write(sys / usb / "serial", "A1B2C" + std::to_string(i) + "\n");
    link(dev / "serial/by-id" /
             ("usb-FTDI_FT232R_USB_UART_A1B2C" + std::to_string(i) + "-if00-port0"),
         "../../" + name);
    link(
        dev / "serial/by-path" / ("pci-0000:00:14.0-usb-0:" + std::to_string(i + 1) + ":1.0-port0"),
        "../../" + name);
  }
  for (int i = 0; i < 2; ++i) {
    const std::string name = "ttyACM" + std::to_string(i);
    const std::string usb = "devices/pci0000:00/0000:00:14.0/usb2/2-" + std::to_string(i + 1);
    tty(name, usb + "/2-" + std::to_string(i + 1) + ":1.0");
    write(sys / usb / "idVendor", "2341\n");
    write(sys / usb / "idProduct", "0043\n");
  }
  for (int i = 0; i < 2; ++i) {
    tty("ttyAMA" + std::to_string(i), "devices/platform/fe20" + std::to_string(i) + "000.serial");
  }
  for (int i = 0; i < 64; ++i)
    fs::create_directories(sys / "class/tty" / ("tty" + std::to_string(i)));
  // The processes are this machine's: their descriptors are what the holder scan reads.
  fs::create_symlink("/proc", root / "proc");
}

struct Stats {
  double median;
  double p90;
  double max;
};

Stats statsOf(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back()};
}

double runProgram(const char* program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s exited with %d\n", program, status);
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

void report(const char* what, const Stats& s) {
  std::printf("%-46s median %7.3f ms  p90 %7.3f ms  max %7.3f ms\n", what, s.median, s.p90, s.max);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "taksor-list-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  buildTree(root);

  inspection::ListRequest request;
  request.roots.sys = (root / "sys").string();
  request.roots.dev = (root / "dev").string();
  request.credentials = inspection::Credentials::ofThisProcess();
  request.selfPid = ::getpid();
  std::size_t listed = 0;
  std::vector<double> inProcess;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    listed = inspection::listPorts(request).size();
    inProcess.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("ports listed: %zu\n", listed);
  report("listPorts (12 ports, this machine's /proc)", statsOf(inProcess));

  if (argc > 1) {
    const int runs = argc > 2 ? std::atoi(argv[2]) : 100;
    ::setenv("TAKSOR_SYSTEM_ROOT", root.c_str(), 1);
    for (const bool json : {false, true}) {
      std::vector<double> times;
      for (int i = 0; i < runs; ++i) {
        times.push_back(json ? runProgram(argv[1], {"--list-ports", "--json"})
                             : runProgram(argv[1], {"--list-ports"}));
      }
      report(json ? "taksor --list-ports --json (whole process)"
                  : "taksor --list-ports (whole process)",
             statsOf(times));
    }
  }
  fs::remove_all(root);
  return 0;
}
