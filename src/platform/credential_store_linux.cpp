// The credential store through libsecret (the Secret Service on the session bus).
#include "platform/credential_store.hpp"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <libsecret/secret.h>

namespace credential_store {

namespace {

// Long enough for the user to answer an unlock prompt of the keyring, short enough
// that a stuck store cannot freeze the window for good.
constexpr std::chrono::seconds deadline_after{15};

const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.mota-lotw.LotwPassword",
        SECRET_SCHEMA_NONE,
        {{"lotw_user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

// Cancels the pending call when it takes too long; the sync calls of libsecret honour it.
class Deadline {
public:
    Deadline() : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, deadline_after, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* get() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watcher_;
};

std::string take_error(GError* err, const char* fallback) {
    std::string text = err && err->message ? err->message : fallback;
    if (err) g_error_free(err);
    return text;
}

bool is_socket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Without a session bus GIO would try to autolaunch one through X11, which can start
// daemons or block; so a bus must be named or sit at its standard place. The shared
// connection must not end the process when the bus goes away (GIO's default).
Expected<void> ensure_bus(GCancellable* cancellable) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime || !is_socket(std::string(runtime) + "/bus")) return fail("no session bus");
    }
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &err);
    if (!bus) return fail(take_error(err, "no session bus"));
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
    return {};
}

// Removes the entries of every user name but this one (written before the name was changed).
Expected<void> remove_others(const std::string& user, GCancellable* cancellable) {
    GError* err = nullptr;
    GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, cancellable, &err, nullptr);
    if (err) {
        g_list_free_full(found, g_object_unref);
        return fail(take_error(err, "the credential store cannot be read"));
    }
    std::vector<std::string> others;
    for (GList* it = found; it; it = it->next) {
        GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(it->data));
        const auto* name =
            attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "lotw_user")) : nullptr;
        if (name && user != name) others.emplace_back(name);
        if (attributes) g_hash_table_unref(attributes);
    }
    g_list_free_full(found, g_object_unref);
    for (const std::string& other : others) {
        secret_password_clear_sync(schema(), cancellable, &err, "lotw_user", other.c_str(), nullptr);
        if (err) return fail(take_error(err, "the credential store cannot be changed"));
    }
    return {};
}

}  // namespace

Expected<void> save(std::string_view user, std::string_view secret) {
    Deadline deadline;
    if (auto bus = ensure_bus(deadline.get()); !bus) return bus;
    const std::string u(user), s(secret);
    const std::string label = "MOTA-LOTW: LoTW password of " + u;
    GError* err = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(),
                                                   deadline.get(), &err, "lotw_user", u.c_str(), nullptr);
    if (!ok) return fail(take_error(err, "the credential store refused the entry"));
    return remove_others(u, deadline.get());
}

Expected<std::optional<std::string>> load(std::string_view user) {
    Deadline deadline;
    if (auto bus = ensure_bus(deadline.get()); !bus) return fail(bus.error());
    const std::string u(user);
    GError* err = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), deadline.get(), &err, "lotw_user", u.c_str(), nullptr);
    if (err) {
        if (found) secret_password_free(found);
        return fail(take_error(err, "the credential store cannot be read"));
    }
    if (!found) return std::optional<std::string>{};
    std::optional<std::string> out(found);
    secret_password_free(found);
    return out;
}

Expected<void> clear() {
    Deadline deadline;
    if (auto bus = ensure_bus(deadline.get()); !bus) return bus;
    // No attributes: every item of the schema, so also those of earlier user names.
    GError* err = nullptr;
    secret_password_clear_sync(schema(), deadline.get(), &err, nullptr);
    if (err) return fail(take_error(err, "the credential store cannot be changed"));
    return {};
}

}  // namespace credential_store
