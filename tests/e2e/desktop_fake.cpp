// A stand-in for the desktop's session services in end-to-end tests: the file manager's
// ShowItems (recorded in a file) and the Settings portal's colour scheme (changed by writing
// "scheme N" on standard input). Prints "ready" once both names are owned.
//
// desktop_fake <record file> <initial colour scheme: 0, 1 dark, 2 light>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gio/gio.h>

namespace {

constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)XML";

struct Fake {
  std::string record;
  guint32 scheme = 0;
  GDBusConnection* bus = nullptr;
  int owned = 0;
};

void on_call(GDBusConnection*, const char*, const char*, const char* interface, const char* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto* fake = static_cast<Fake*>(data);
  if (g_strcmp0(method, "ShowItems") == 0) {
    GVariantIter* uris = nullptr;
    const char* startup = nullptr;
    g_variant_get(params, "(as&s)", &uris, &startup);
    FILE* out = std::fopen(fake->record.c_str(), "a");
    const char* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri))
      if (out) std::fprintf(out, "show %s\n", uri);
    if (out) std::fclose(out);
    g_variant_iter_free(uris);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (g_strcmp0(interface, "org.freedesktop.portal.Settings") == 0 && g_strcmp0(method, "Read") == 0) {
    const char* ns = nullptr;
    const char* key = nullptr;
    g_variant_get(params, "(&s&s)", &ns, &key);
    if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
      GVariant* inner = g_variant_new_variant(g_variant_new_uint32(fake->scheme));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", inner));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "no such setting");
    }
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown");
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* fake = static_cast<Fake*>(data);
  char* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_free(line);
    std::exit(0);
  }
  unsigned scheme = 0;
  if (std::sscanf(line, "scheme %u", &scheme) == 1) {
    fake->scheme = scheme;
    g_dbus_connection_emit_signal(
        fake->bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), nullptr);
    g_dbus_connection_flush_sync(fake->bus, nullptr, nullptr);
    std::printf("changed\n");
    std::fflush(stdout);
  }
  g_free(line);
  return TRUE;
}

void on_name(GDBusConnection*, const char*, gpointer data) {
  auto* fake = static_cast<Fake*>(data);
  if (++fake->owned == 2) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
}

void on_lost(GDBusConnection*, const char* name, gpointer) {
  std::fprintf(stderr, "desktop_fake: cannot own %s\n", name);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: desktop_fake <record file> <colour scheme>\n");
    return 2;
  }
  Fake fake;
  fake.record = argv[1];
  fake.scheme = static_cast<guint32>(std::atoi(argv[2]));
  fake.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!fake.bus) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(fake.bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, &fake,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(fake.bus, "/org/freedesktop/portal/desktop", node->interfaces[1], &vtable, &fake,
                                    nullptr, nullptr);
  g_bus_own_name_on_connection(fake.bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, on_lost,
                               &fake, nullptr);
  g_bus_own_name_on_connection(fake.bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_name,
                               on_lost, &fake, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_input, &fake);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
