#include "Platform/SecretStore.h"
#include "Platform/LoadedObject.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <libsecret/secret.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace TG::Platform {
namespace {

// The keyring's library (and the GLib stack under it) is opened at its first use rather than at
// the program's start: most starts never reach it, and a machine without it has no keyring.
#define TG_SECRET_CALLS(X) \
   X(g_cancellable_new) X(g_cancellable_cancel) X(g_object_unref) X(g_bus_get_sync) X(g_dbus_connection_set_exit_on_close) \
   X(g_dbus_connection_is_closed) X(g_hash_table_new) X(g_hash_table_insert) X(g_hash_table_unref) X(g_str_hash) X(g_str_equal) \
   X(g_list_free_full) X(g_error_free) X(secret_service_get_type) X(secret_service_open_sync) X(secret_collection_for_alias_sync) \
   X(secret_collection_get_locked) X(secret_value_new) X(secret_value_get) X(secret_value_unref) X(secret_service_store_sync) \
   X(secret_service_search_sync) X(secret_item_get_secret) X(secret_service_clear_sync)

TG_LIBRARY_CALLS(SecretCalls, TG_SECRET_CALLS);

// Null when the library or one of its calls is missing; then there is no keyring to use.
const SecretCalls *Secret()
{
   static const SecretCalls *const calls = []() -> const SecretCalls * {
      static SecretCalls loaded;
      return loaded.fill(OpenLibrary("libsecret-1.so.0")) ? &loaded : nullptr;   // the library stays open for the process
   }();
   return calls;
}

const SecretSchema *Schema()
{
   static const SecretSchema schema = [] {
      SecretSchema s{};
      s.name  = "org.varnhollow.Launcher.Secret";
      s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
      s.attributes[0].name = "path";
      s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
      return s;
   }();
   return &schema;
}

// Cancels everything started under it once the limit has passed, so a service that does not
// answer counts as absent instead of holding the caller for D-Bus's own long timeout.
class Limit {
public:
   explicit Limit(int ms) : cancellable(Secret()->g_cancellable_new()), timer([this, ms] { watch(ms); }) {}
  ~Limit()
   {
      {
         const std::lock_guard lock(mutex);
         finished = true;
      }
      wake.notify_one();
      timer.join();
      Secret()->g_object_unref(cancellable);
   }
   GCancellable *get()const { return cancellable; }

private:
   void watch(int ms)
   {
      std::unique_lock lock(mutex);
      if(!wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished; })) Secret()->g_cancellable_cancel(cancellable);
   }

   GCancellable           *cancellable;
   std::mutex              mutex;
   std::condition_variable wake;
   bool                    finished = false;
   std::thread             timer;
};

// The session bus's address; none without one (no autolaunch, which could start a bus of its own).
std::string SessionBusAddress()
{
   const char *const address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
   if(address && *address) return address;
   const char *const runtime = std::getenv("XDG_RUNTIME_DIR");
   if(!runtime || !*runtime) return "";
   const std::string socket = std::string(runtime) + "/bus";
   return ::access(socket.c_str(), F_OK) == 0 ? "unix:path=" + socket : "";
}

// The session's Secret Service, when the bus is there and the service has an owner or can be
// started by the bus. The bus going away must not end the process (GDBus's default).
struct Service {
   GDBusConnection *connection = nullptr;
   SecretService   *service    = nullptr;

   explicit Service(GCancellable *cancellable)
   {
      if(SessionBusAddress().empty()) return;
      const SecretCalls &g = *Secret();
      connection = g.g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, nullptr);
      if(!connection) return;
      g.g_dbus_connection_set_exit_on_close(connection, FALSE);
      if(g.g_dbus_connection_is_closed(connection)) return;
      service = g.secret_service_open_sync(g.secret_service_get_type(), nullptr, SECRET_SERVICE_NONE, cancellable, nullptr);
   }
  ~Service()
   {
      if(service) Secret()->g_object_unref(service);
      if(connection) Secret()->g_object_unref(connection);
   }
};

GHashTable *Attributes(const char *key)
{
   const SecretCalls &g = *Secret();
   GHashTable *const attributes = g.g_hash_table_new(g.g_str_hash, g.g_str_equal);
   g.g_hash_table_insert(attributes, const_cast<char *>("path"), const_cast<char *>(key));
   return attributes;
}

// Storing into a locked or missing default keyring would ask the user: such a keyring is not used.
bool DefaultCollectionOpen(SecretService *service, GCancellable *cancellable)
{
   const SecretCalls &g = *Secret();
   SecretCollection *const collection = g.secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, nullptr);
   if(!collection) return false;
   const bool open = !g.secret_collection_get_locked(collection);
   g.g_object_unref(collection);
   return open;
}

} // namespace

bool SecretServiceStore(const char *key, const char *label, const void *data, std::size_t size, int limitMs)
{
   if(!key || !*key || !label || (!data && size) || !Secret()) return false;
   const SecretCalls &g = *Secret();
   const Limit limit(limitMs);
   const Service session(limit.get());
   if(!session.service || !DefaultCollectionOpen(session.service, limit.get())) return false;
   SecretValue *const value = g.secret_value_new(static_cast<const gchar *>(data), gssize(size), "application/octet-stream");
   GHashTable *const attributes = Attributes(key);
   const bool stored = g.secret_service_store_sync(session.service, Schema(), attributes, SECRET_COLLECTION_DEFAULT, label, value, limit.get(), nullptr);
   g.g_hash_table_unref(attributes);
   g.secret_value_unref(value);
   return stored;
}

bool SecretServiceLookup(const char *key, std::string &out, int limitMs)
{
   if(!key || !*key || !Secret()) return false;
   const SecretCalls &g = *Secret();
   const Limit limit(limitMs);
   const Service session(limit.get());
   if(!session.service) return false;
   GHashTable *const attributes = Attributes(key);
   // Without SECRET_SEARCH_UNLOCK: a locked item stays locked rather than prompting.
   GList *const items = g.secret_service_search_sync(session.service, Schema(), attributes, SECRET_SEARCH_LOAD_SECRETS, limit.get(), nullptr);
   g.g_hash_table_unref(attributes);
   bool found = false;
   for(GList *i = items; i && !found; i = i->next)
   {
      SecretValue *const value = g.secret_item_get_secret(static_cast<SecretItem *>(i->data));
      if(!value) continue;
      gsize length = 0;
      const gchar *const bytes = g.secret_value_get(value, &length);
      out.assign(bytes, length);
      g.secret_value_unref(value);
      found = true;
   }
   g.g_list_free_full(items, g.g_object_unref);
   return found;
}

bool SecretServiceClear(const char *key, int limitMs)
{
   if(!key || !*key || !Secret()) return false;
   const SecretCalls &g = *Secret();
   const Limit limit(limitMs);
   const Service session(limit.get());
   if(!session.service) return false;
   GHashTable *const attributes = Attributes(key);
   GError *error = nullptr;
   g.secret_service_clear_sync(session.service, Schema(), attributes, limit.get(), &error);
   g.g_hash_table_unref(attributes);
   const bool answered = !error;
   if(error) g.g_error_free(error);
   return answered;
}

bool WriteOwnerOnlyFile(const char *path, const void *data, std::size_t size)
{
   if(!path || !*path || (!data && size)) return false;
   const std::string temporary = std::string(path) + ".tmp";
   ::unlink(temporary.c_str()); // a leftover may carry wider permissions; O_EXCL makes ours
   const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
   if(fd < 0) return false;
   bool written = ::fchmod(fd, 0600) == 0; // the umask may only narrow 0600, but say it plainly
   const char *bytes = static_cast<const char *>(data);
   for(std::size_t left = size; written && left;)
   {
      const ssize_t n = ::write(fd, bytes, left);
      if(n < 0 && errno == EINTR) continue;
      if(n <= 0) { written = false; break; }
      bytes += n;
      left -= std::size_t(n);
   }
   written = ::close(fd) == 0 && written;
   if(written && ::rename(temporary.c_str(), path) == 0) return true;
   ::unlink(temporary.c_str());
   return false;
}

} // namespace TG::Platform
