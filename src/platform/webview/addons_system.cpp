/*
 * Registers the system operations that pages call: opening addresses, picking files, path
 * arithmetic, ending or restarting the process, deep links and key-value stores. Handlers read
 * their arguments with TRY, which turns a bad one into an error reply; the file picker answers
 * later, through a reply function kept until the user responds. Store operations share one cache
 * of JSON objects: the first use of a name loads its file, edits change memory, and save writes it
 * out. Deep links are taken from the program's arguments at registration and emitted once the main
 * page has loaded.
 */
#include "platform/webview/addons_system.hpp"

#include <re2/re2.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/json_limits.hpp"
#include "platform/log/log.hpp"
#include "platform/system/atomic_file.hpp"
#include "platform/system/error.hpp"
#include "platform/system/spawn.hpp"
#include "platform/webview/engine_settings.hpp"

namespace talvu::webview {

namespace {

// A variable that is set but empty counts as unset.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string home_dir() { return env_or("HOME", "/root"); }

// The folder a well-known name stands for; empty when unknown.
std::string well_known_dir(const std::string& name) {
  std::string home = home_dir();
  // Only an absolute value is accepted. With HOME=/home/u and XDG_CACHE_HOME unset or relative,
  // Cache gives /home/u/.cache.
  auto xdg = [&](const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    return v && *v == '/' ? std::string(v) : home + "/" + fallback;
  };
  // GLib returns null for a user folder that is not configured. It becomes an empty string, which
  // path|resolve_directory reports as an unknown directory.
  auto user_dir = [](GUserDirectory d) {
    const char* p = g_get_user_special_dir(d);
    return p ? std::string(p) : std::string();
  };
  if (name == "Home") return home;
  if (name == "Config") return xdg("XDG_CONFIG_HOME", ".config");
  if (name == "Data" || name == "LocalData") return xdg("XDG_DATA_HOME", ".local/share");
  if (name == "Cache") return xdg("XDG_CACHE_HOME", ".cache");
  if (name == "Temp") return g_get_tmp_dir();
  if (name == "Desktop") return user_dir(G_USER_DIRECTORY_DESKTOP);
  if (name == "Document") return user_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "Download") return user_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "Picture") return user_dir(G_USER_DIRECTORY_PICTURES);
  if (name == "Audio") return user_dir(G_USER_DIRECTORY_MUSIC);
  if (name == "Video") return user_dir(G_USER_DIRECTORY_VIDEOS);
  if (name == "AppConfig") return xdg("XDG_CONFIG_HOME", ".config") + "/com.talvu.ide";
  if (name == "AppData" || name == "AppLocalData") return xdg("XDG_DATA_HOME", ".local/share") + "/com.talvu.ide";
  if (name == "AppCache") return xdg("XDG_CACHE_HOME", ".cache") + "/com.talvu.ide";
  return {};
}

// Starts the program's own executable again with the same arguments; the caller
// then ends this process.
Status<> restart_self(const std::string& executable, const std::vector<std::string>& args) {
  sys::SpawnOptions options;
  // /proc/self/exe leads to the running binary when no executable path is known.
  options.path = executable.empty() ? "/proc/self/exe" : executable;
  options.argv = args;
  // Programs expect argv[0] to exist, so an empty list gets a name.
  if (options.argv.empty()) options.argv.push_back("talvu");
  options.new_session = true;
  auto pid = sys::spawn(options);
  if (!pid) return err("failed to restart: " + sys::error_message(pid.error()));
  return {};
}

// What the page asked of the picker. Without default_path the chooser picks its own starting
// folder.
struct PickerOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
};

// The file picker's options come wrapped as {"options": {...}} or as the arguments
// themselves; they are read with the commands' texts all the same.
Result<PickerOptions> read_picker_options(const AddonCall& c) {
  auto wrapped = TRY(c.args.optional<json>("options"));
  // Both forms end up as one Invocation under the original command name, so the reads below are
  // the same for either.
  Invocation call{c.invocation.command, wrapped ? std::move(*wrapped) : c.invocation.args};
  Args options(call);
  PickerOptions out;
  out.directory = TRY(options.optional<bool>("directory")).value_or(false);
  out.multiple = TRY(options.optional<bool>("multiple")).value_or(false);
  // directory is read before this because the default title depends on it: {"directory": true}
  // alone gives "Open Folder".
  out.title = TRY(options.optional<std::string>("title")).value_or(out.directory ? "Open Folder" : "Open File");
  out.default_path = TRY(options.optional<std::string>("defaultPath"));
  return out;
}

}  // namespace

// RE2 matches in time and stack linear in the text: a backtracking matcher
// recursed once per character here and a long address overflowed the stack.
bool shell_open_allowed(const std::string& address) {
  static const re2::RE2 pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return re2::RE2::PartialMatch(address, pattern);
}

void register_system_addons(Shell& shell) {
  shell.add_addon("shell|open", [](AddonCall& c) -> Reply {
    auto address = TRY(c.args.required<std::string>("path"));
    // No desktop handler takes more (the system caps one argument at 128 KiB), and
    // the error would carry it all back.
    constexpr std::size_t kMaxAddress = 64 * 1024;
    if (address.size() > kMaxAddress)
      return err("Not allowed to open path: the address is too long (" + std::to_string(address.size()) +
                 " bytes, at most " + std::to_string(kMaxAddress) + ")");
    if (!shell_open_allowed(address)) return err("Not allowed to open path " + address);
    GError* error = nullptr;
    if (!engine_settings::launch_default_for_uri(address, &error)) {
      // The message is copied before the error is freed, and a failure that left error null still
      // gets a text.
      std::string msg = error ? error->message : "no handler";
      if (error) g_error_free(error);
      return err("Failed to open " + address + ": " + msg);
    }
    return Json(nullptr);
  });
  shell.add_addon("shell|spawn", [](AddonCall& c) -> Reply {
    // The name is read only to appear in the refusal; this operation starts no program.
    auto program = TRY(c.args.required<std::string>("program"));
    return err("program not allowed on the configured shell scope: " + program);
  });
  // As shell|spawn starts nothing, there is no child these two could act on.
  for (const char* op : {"shell|kill", "shell|stdin_write"})
    shell.add_addon(op, [](AddonCall&) -> Reply { return err(std::string("no such child process")); });

  shell.add_async_addon("dialog|open", [](AddonCall& c, Dispatcher::ReplyFn reply) {
    auto read = read_picker_options(c);
    // The answer goes through reply and not through a return value, so the error is handed over
    // explicitly here.
    if (!read.ok()) return reply(err(std::move(read).error()));
    PickerOptions options = std::move(read).value();
    // The chooser's window is the toolkit's own, made together with the chooser: it is
    // found among the windows that were not there before.
    std::vector<GtkWindow*> before = Shell::toplevels();
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.c_str(), c.shell.window("main"),
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
    if (options.default_path)
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), options.default_path->c_str());
    // What the response callback needs after this handler has returned. The signal connection owns
    // it and deletes it when the dialog goes away.
    struct Pending {
      Dispatcher::ReplyFn reply;
      bool multiple;
    };
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          Json result = nullptr;
          // Any other response, such as cancelling, leaves result null.
          if (response == GTK_RESPONSE_ACCEPT) {
            // The caller owns both the list and its strings: each string is freed once copied, the
            // list after the loop.
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
            Json list = Json::array();
            for (GSList* f = files; f; f = f->next) {
              list.push_back(std::string(static_cast<char*>(f->data)));
              g_free(f->data);
            }
            g_slist_free(files);
            // Picking /a/x replies ["/a/x"] when multiple was asked for, and plain "/a/x"
            // otherwise.
            if (p->multiple) result = list;
            else if (!list.empty()) result = list[0];
          }
          p->reply(result);
          if (GtkWindow* parent = gtk_native_dialog_get_transient_for(d)) Shell::focus_when_mapped(GTK_WIDGET(parent));
          // Gives back the reference from gtk_file_chooser_native_new. It comes last because the
          // end of the dialog also deletes p.
          g_object_unref(d);
        }),
        new Pending{std::move(reply), options.multiple}, [](gpointer d, GClosure*) { delete static_cast<Pending*>(d); },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    // Compared after the show, when a new window is visible. A chooser shown by a desktop portal
    // has no visible window in this process, and the loop then does nothing.
    for (GtkWindow* w : Shell::toplevels())
      if (std::find(before.begin(), before.end(), w) == before.end() && gtk_widget_get_visible(GTK_WIDGET(w)))
        Shell::focus_when_mapped(GTK_WIDGET(w));
  });

  shell.add_addon("path|resolve_directory", [](AddonCall& c) -> Reply {
    auto name = TRY(c.args.required<std::string>("directory"));
    std::string dir = well_known_dir(name);
    if (dir.empty()) return err("unknown directory: " + name);
    auto sub = TRY(c.args.optional<std::string>("path"));
    // An empty sub counts as none, since dir / "" would add a trailing slash.
    return Json(!sub || sub->empty() ? dir : (std::filesystem::path(dir) / *sub).string());
  });
  using PathOp = Json (*)(const std::filesystem::path&);
  // op is a plain function pointer copied into the handler, so nothing there refers to this
  // function's frame after it returns.
  auto path_op = [&shell](const char* name, PathOp op) {
    shell.add_addon(name, [op](AddonCall& c) -> Reply { return op(TRY(c.args.required<std::string>("path"))); });
  };
  path_op("path|basename", [](const std::filesystem::path& p) { return Json(p.filename().string()); });
  path_op("path|dirname", [](const std::filesystem::path& p) { return Json(p.parent_path().string()); });
  path_op("path|extname", [](const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    // extension() keeps its dot: "a.txt" gives ".txt" and so "txt". "Makefile" has none, and
    // substr(1) on an empty string would throw.
    return Json(ext.empty() ? ext : ext.substr(1));
  });
  path_op("path|is_absolute", [](const std::filesystem::path& p) { return Json(p.is_absolute()); });
  // Works on the text alone: "a/../b" becomes "b" without looking at the disk or resolving links.
  path_op("path|normalize", [](const std::filesystem::path& p) { return Json(p.lexically_normal().string()); });
  shell.add_addon("path|join", [](AddonCall& c) -> Reply {
    std::filesystem::path p;
    for (const auto& part : TRY(c.args.required<std::vector<std::string>>("paths"))) p /= part;
    // The parts "a", ".." and "b" are joined to "a/../b" and come out as "b".
    return Json(p.lexically_normal().string());
  });

  shell.add_addon("process|exit", [](AddonCall& c) -> Reply {
    auto code = TRY(c.args.optional<std::int32_t>("code"));
    c.shell.exit(code.value_or(0));
    return Json(nullptr);
  });
  shell.add_addon("process|restart", [](AddonCall& c) -> Reply {
    // The new process is started before this one exits: if that fails, TRY returns the error to
    // the page and this process keeps running.
    TRY(restart_self(c.shell.executable(), c.shell.arguments()));
    c.shell.exit(0);
    return Json(nullptr);
  });
}

void register_deep_link_addons(Shell& shell, std::vector<std::string> schemes) {
  // Shared, because the handler and the page-loaded callback both use the list after this function
  // has returned.
  auto current = std::make_shared<std::vector<std::string>>();
  for (const auto& a : shell.arguments())
    for (const auto& s : schemes)
      if (a.starts_with(s + "://")) current->push_back(a);
  shell.add_addon("deep-link|get_current", [current](AddonCall&) -> Reply {
    // Without a link the page gets null, not an empty array.
    if (current->empty()) return Json(nullptr);
    Json out = Json::array();
    for (const auto& u : *current) out.push_back(u);
    return out;
  });
  if (!current->empty()) {
    Shell* s = &shell;
    // The event waits for the main page, because before that no script of the page could be
    // listening.
    shell.on_main_page_loaded([s, current] {
      Json urls = Json::array();
      for (const auto& u : *current) urls.push_back(u);
      s->emit("deep-link://new-url", urls);
    });
  }
}

void register_store_addons(Shell& shell, std::filesystem::path data_dir) {
  // The loaded stores by name, and the folder they live in. The store handlers share one instance,
  // each holding a copy of the shared_ptr.
  struct Stores {
    std::map<std::string, json> files;
    std::filesystem::path dir;
    // Store names are file names under the data folder, never paths out of it.
    Result<std::filesystem::path> file(const std::string& name) const {
      std::filesystem::path p(name);
      // A NUL would end the name at the system call and name another store.
      if (name.find('\0') != std::string::npos) return err(std::string("invalid store path: the name contains a NUL character"));
      // The ".." test looks at the text, so "a..b.json" is refused too, while "sub/a.json" passes.
      if (name.empty() || p.is_absolute() || name.find("..") != std::string::npos) return err("invalid store path: " + name);
      return dir / p;
    }
    // Returns a pointer into the map. std::map does not move its elements, so loading other stores
    // leaves the pointer valid; erasing this name, as reload does, ends it.
    Result<json*> load(const std::string& name) {
      if (auto it = files.find(name); it != files.end()) return &it->second;
      auto path = TRY(file(name));
      json content = json::object();
      // A file that cannot be opened, such as one not yet saved, gives an empty store; nothing is
      // written until save.
      if (std::ifstream in(path); in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file too deep to handle is refused rather than replaced: saving over
        // it would lose what it holds.
        if (json_text_too_deep(text)) return err("store " + name + ": " + json_too_deep_error());
        // With exceptions off, bad text comes back as a discarded value. That, or JSON that is not
        // an object, becomes an empty object, because the handlers address the content by key.
        content = json::parse(text, nullptr, false);
        if (content.is_discarded() || !content.is_object()) content = json::object();
      }
      return &files.emplace(name, std::move(content)).first->second;
    }
    Status<> save(const std::string& name) {
      auto path = TRY(file(name));
      json* content = TRY(load(name));
      std::error_code ec;
      // Makes the parent folder for a name such as "sub/a.json". This overload reports through ec
      // and does not throw; a folder that could not be made shows up as a failed write below.
      std::filesystem::create_directories(path.parent_path(), ec);
      auto saved = sys::replace_file(path.string(), content->dump(2), 0644);
      if (!saved) return err("failed to write store " + name + ": " + saved.error());
      return {};
    }
  };
  auto stores = std::make_shared<Stores>();
  stores->dir = std::move(data_dir);
  // Wraps fn so that a store operation starts by reading the name from "path" and loading its
  // content. When either fails, the error is the reply and fn does not run.
  auto add = [&](const char* op, std::function<Reply(Stores&, json&, const std::string&, const Args&)> fn) {
    shell.add_addon(std::string("store|") + op, [stores, fn](AddonCall& c) -> Reply {
      auto name = TRY(c.args.required<std::string>("path"));
      json* content = TRY(stores->load(name));
      return fn(*stores, *content, name, c.args);
    });
  };
  // The wrapper has already loaded the store, so only the name is left to return; the other
  // operations take it as "path".
  add("load", [](Stores&, json&, const std::string& name, const Args&) -> Reply { return Json(name); });
  add("get_store", [](Stores&, json&, const std::string& name, const Args&) -> Reply { return Json(name); });
  add("get", [](Stores&, json& s, const std::string&, const Args& a) -> Reply {
    auto key = TRY(a.required<std::string>("key"));
    // The second element tells a missing key from a stored null: [null, false] against [null,
    // true]. Testing first also matters because s[key] would insert a missing key.
    if (!s.contains(key)) return Json::array({nullptr, false});
    return Json::array({to_wire(s[key]), true});
  });
  add("set", [](Stores&, json& s, const std::string&, const Args& a) -> Reply {
    auto key = TRY(a.required<std::string>("key"));
    json value = TRY(a.required<json>("value"));
    // The value sits one level inside the store, and the store must read back.
    if (json_value_too_deep(value, kMaxJsonDepth - 1)) return err(json_too_deep_error());
    drop_duplicate_notes(value);
    s[key] = std::move(value);
    return Json(nullptr);
  });
  add("has", [](Stores&, json& s, const std::string&, const Args& a) -> Reply {
    return Json(s.contains(TRY(a.required<std::string>("key"))));
  });
  add("delete", [](Stores&, json& s, const std::string&, const Args& a) -> Reply {
    // erase returns how many entries it removed, 0 or 1, so the reply says whether the key
    // existed.
    return Json(s.erase(TRY(a.required<std::string>("key"))) > 0);
  });
  add("clear", [](Stores&, json& s, const std::string&, const Args&) -> Reply {
    // Empties the copy in memory only; the file keeps its content until save.
    s = json::object();
    return Json(nullptr);
  });
  add("reset", [](Stores&, json& s, const std::string&, const Args&) -> Reply {
    // Has the same effect as clear: no default values are kept that it could return to.
    s = json::object();
    return Json(nullptr);
  });
  add("keys", [](Stores&, json& s, const std::string&, const Args&) -> Reply {
    Json out = Json::array();
    for (const auto& [k, v] : s.items()) out.push_back(k);
    return out;
  });
  add("values", [](Stores&, json& s, const std::string&, const Args&) -> Reply {
    Json out = Json::array();
    for (const auto& [k, v] : s.items()) out.push_back(to_wire(v));
    return out;
  });
  add("entries", [](Stores&, json& s, const std::string&, const Args&) -> Reply {
    Json out = Json::array();
    for (const auto& [k, v] : s.items()) out.push_back(Json::array({k, to_wire(v)}));
    return out;
  });
  add("length", [](Stores&, json& s, const std::string&, const Args&) -> Reply { return Json(s.size()); });
  add("save", [](Stores& st, json&, const std::string& name, const Args&) -> Reply {
    TRY(st.save(name));
    return Json(nullptr);
  });
  add("reload", [](Stores& st, json&, const std::string& name, const Args&) -> Reply {
    // Discards unsaved edits. The json reference passed to this handler pointed into the erased
    // entry and must not be used from here on. If loading then fails, the name stays out of the
    // cache and the next operation tries the file again.
    st.files.erase(name);
    TRY(st.load(name));
    return Json(nullptr);
  });
}

}  // namespace talvu::webview
