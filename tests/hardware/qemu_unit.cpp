// A unit on the cable of QEMU's printer port: loaded into QEMU with
// LD_PRELOAD, it stands for the host's ppdev device that QEMU's parallel
// chardev opens (-chardev parallel,path=DEV) and answers the ppdev ioctls
// QEMU makes on it with the project's emulated cable and unit. QEMU passes
// each data and control write of the guest, and each status read, through
// to it; it answers control reads from its own copy of the last value.
//
// NELVO_QEMU_DEVICE  the device path QEMU opens (the one it must not reach)
// NELVO_QEMU_UNIT    the unit's storage directory
// NELVO_QEMU_UNIT_LATENCY, NELVO_QEMU_UNIT_BYTE_LATENCY
//                    reads before a handshake answer and a byte answer show
// NELVO_QEMU_UNIT_CHOICES=other
//                    the choices left to a unit, made the other way
// The unit works in new mode: old mode answers on control lines, which
// QEMU never reads back.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "emulator/cable.h"
#include "emulator/unit_files.h"

namespace {

using namespace nelvo;

constexpr uint16_t base = 0x378;  // the port the unit hangs on; QEMU's own address is the guest's
constexpr uint8_t direction_bit = 0x20;

struct bench {
  bench()
      : files(std::getenv("NELVO_QEMU_UNIT") ? std::getenv("NELVO_QEMU_UNIT") : ".", "", "", other_choices()),
        wire({base, 0, 0, 0}, base, options(), &files) {}
  static bool other_choices() {
    const char* c = std::getenv("NELVO_QEMU_UNIT_CHOICES");
    return c && std::strcmp(c, "other") == 0;
  }
  static unit_options options() {
    unit_options o;
    o.mode = unit_mode::new_mode;
    if (const char* l = std::getenv("NELVO_QEMU_UNIT_LATENCY")) o.latency = std::atol(l);
    if (const char* l = std::getenv("NELVO_QEMU_UNIT_BYTE_LATENCY")) o.byte_latency = std::atol(l);
    o.other_choices = other_choices();
    return o;
  }
  unit_files files;
  cable wire;
  uint8_t control = 0x04;  // as the PC last wrote it, its direction bit included
};

std::unique_ptr<bench> unit_on_cable;
int device = -1;  // the descriptor QEMU holds for the device

bool is_device(const char* path) {
  const char* wanted = std::getenv("NELVO_QEMU_DEVICE");
  return wanted && path && std::strcmp(path, wanted) == 0;
}

template <class function>
function real(const char* name) {
  return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

// The device opened: a descriptor of /dev/null stands for it, so that what
// QEMU does with it besides the ioctls still works.
int open_device() {
  device = real<int (*)(const char*, int, ...)>("open")("/dev/null", O_RDWR | O_CLOEXEC);
  if (device >= 0 && !unit_on_cable) unit_on_cable = std::make_unique<bench>();
  return device;
}

int answer(unsigned long request, unsigned char* value) {
  cable& wire = unit_on_cable->wire;
  switch (request) {
    case PPCLAIM:
    case PPRELEASE:
    case PPSETMODE:
      return 0;
    case PPWDATA:
      wire.write(base, *value);
      return 0;
    case PPWCONTROL:
      unit_on_cable->control = uint8_t((*value & ~direction_bit) | (unit_on_cable->control & direction_bit));
      wire.write(base + 2, unit_on_cable->control);
      return 0;
    case PPDATADIR: {
      int input = *reinterpret_cast<int*>(value);
      unit_on_cable->control = uint8_t((unit_on_cable->control & ~direction_bit) | (input ? direction_bit : 0));
      wire.write(base + 2, unit_on_cable->control);
      return 0;
    }
    case PPRSTATUS:
      *value = wire.read(base + 1);
      return 0;
    case PPRCONTROL:
      *value = wire.read(base + 2);
      return 0;
    case PPRDATA:
      *value = wire.read(base);
      return 0;
    default:
      errno = ENOTTY;
      return -1;
  }
}

}  // namespace

extern "C" {

// The mode an open passes on when it may create (O_CREAT, O_TMPFILE).
#define MODE_OF(flags)                 \
  va_list args;                        \
  va_start(args, flags);               \
  mode_t mode = va_arg(args, mode_t);  \
  va_end(args)

int open(const char* path, int flags, ...) {
  if (is_device(path)) return open_device();
  MODE_OF(flags);
  return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  if (is_device(path)) return open_device();
  MODE_OF(flags);
  return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  if (is_device(path)) return open_device();
  MODE_OF(flags);
  return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  if (is_device(path)) return open_device();
  MODE_OF(flags);
  return real<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (fd >= 0 && fd == device) return answer(request, static_cast<unsigned char*>(arg));
  return real<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, arg);
}

int close(int fd) {
  if (fd >= 0 && fd == device) device = -1;
  return real<int (*)(int)>("close")(fd);
}

}  // extern "C"
