// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "platform/realtime_thread.h"

#include "platform/logging.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dbus/dbus.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace orv {

namespace {

constexpr const char* Service = "org.freedesktop.RealtimeKit1";
constexpr const char* Path = "/org/freedesktop/RealtimeKit1";
constexpr const char* StandardSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

struct ConnectionClose {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A D-Bus error, freed on every path.
class Error {
public:
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* get() { return &error_; }
    bool isSet() const { return dbus_error_is_set(&error_) != 0; }
    const char* name() const { return error_.name ? error_.name : ""; }

private:
    DBusError error_;
};

// A call answered within timeoutMs, or nothing.
Message Call(DBusConnection* connection, DBusMessage* call, int timeoutMs, Error& error) {
    return Message(
        dbus_connection_send_with_reply_and_block(connection, call, timeoutMs, error.get()));
}

// A private connection to the bus, registered with a Hello bounded by
// timeoutMs (libdbus's own registration waits up to 25 s).
Connection Connect(const std::string& address, int timeoutMs) {
    Error error;
    Connection connection(dbus_connection_open_private(address.c_str(), error.get()));
    if (!connection)
        return nullptr;
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    const Message hello(dbus_message_new_method_call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"));
    if (!hello)
        return nullptr;
    const Message reply = Call(connection.get(), hello.get(), timeoutMs, error);
    const char* name = nullptr;
    if (!reply ||
        !dbus_message_get_args(reply.get(), error.get(), DBUS_TYPE_STRING, &name,
                               DBUS_TYPE_INVALID) ||
        !dbus_bus_set_unique_name(connection.get(), name))
        return nullptr;
    return connection;
}

// An integer property of RealtimeKit (i or x), or nothing.
std::optional<std::int64_t> Property(DBusConnection* connection, const char* name, int timeoutMs) {
    const Message get(
        dbus_message_new_method_call(Service, Path, "org.freedesktop.DBus.Properties", "Get"));
    if (!get)
        return std::nullopt;
    const char* interface = Service;
    if (!dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                  DBUS_TYPE_INVALID))
        return std::nullopt;
    Error error;
    const Message reply = Call(connection, get.get(), timeoutMs, error);
    DBusMessageIter iter;
    if (!reply || !dbus_message_iter_init(reply.get(), &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    DBusMessageIter value;
    dbus_message_iter_recurse(&iter, &value);
    switch (dbus_message_iter_get_arg_type(&value)) {
    case DBUS_TYPE_INT32: {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(&value, &v);
        return v;
    }
    case DBUS_TYPE_INT64: {
        dbus_int64_t v = 0;
        dbus_message_iter_get_basic(&value, &v);
        return v;
    }
    default:
        return std::nullopt;
    }
}

RealtimeGrant AskRealtimeKit(pid_t tid, const RealtimeRequest& request) {
    std::string address = request.busAddress;
    if (address.empty()) {
        const char* fromEnvironment = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        address = fromEnvironment && *fromEnvironment ? fromEnvironment : StandardSystemBus;
    }
    const Connection connection = Connect(address, request.timeoutMs);
    if (!connection)
        return RealtimeGrant::Unavailable;
    const auto maxPriority = Property(connection.get(), "MaxRealtimePriority", request.timeoutMs);
    const auto maxRtTimeUs = Property(connection.get(), "RTTimeUSecMax", request.timeoutMs);
    if (!maxPriority || !maxRtTimeUs || *maxPriority < 1 || *maxRtTimeUs <= 0)
        return RealtimeGrant::Unavailable;
    // RealtimeKit grants only under an RLIMIT_RTTIME at most its maximum;
    // a lower limit set before stays.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return RealtimeGrant::Unavailable;
    const auto most = static_cast<rlim_t>(*maxRtTimeUs);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > most ||
        limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > most) {
        limit.rlim_cur = std::min(limit.rlim_cur, most);
        limit.rlim_max = std::min(limit.rlim_max, most);
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0)
            return RealtimeGrant::Unavailable;
    }
    const Message make(
        dbus_message_new_method_call(Service, Path, Service, "MakeThreadRealtimeWithPID"));
    if (!make)
        return RealtimeGrant::Unavailable;
    const dbus_uint64_t process = static_cast<dbus_uint64_t>(getpid());
    const dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
    const dbus_uint32_t priority =
        static_cast<dbus_uint32_t>(std::clamp<std::int64_t>(request.priority, 1, *maxPriority));
    if (!dbus_message_append_args(make.get(), DBUS_TYPE_UINT64, &process, DBUS_TYPE_UINT64, &thread,
                                  DBUS_TYPE_UINT32, &priority, DBUS_TYPE_INVALID))
        return RealtimeGrant::Unavailable;
    Error error;
    const Message reply = Call(connection.get(), make.get(), request.timeoutMs, error);
    if (reply)
        return RealtimeGrant::ByRealtimeKit;
    // An error from RealtimeKit itself is a refusal; no answer at all is not.
    const std::string name = error.name();
    if (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT ||
        name == DBUS_ERROR_SERVICE_UNKNOWN || name == DBUS_ERROR_NAME_HAS_NO_OWNER ||
        name == DBUS_ERROR_DISCONNECTED)
        return RealtimeGrant::Unavailable;
    return RealtimeGrant::Refused;
}

} // namespace

pid_t CurrentThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

RealtimeGrant MakeThreadRealtime(pid_t tid, const RealtimeRequest& request) {
    if (request.tryDirect) {
        sched_param parameter{};
        parameter.sched_priority = request.priority;
        if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameter) == 0)
            return RealtimeGrant::Direct;
    }
    return AskRealtimeKit(tid, request);
}

void RequestRealtimeSoon(pid_t tid, std::string what) {
    // Detached: it holds nothing of its caller's, and a bus that never answers
    // keeps it for at most a few timeouts.
    std::thread([tid, what = std::move(what)] {
        const RealtimeGrant grant = MakeThreadRealtime(tid);
        if (grant == RealtimeGrant::Direct || grant == RealtimeGrant::ByRealtimeKit)
            qCInfo(LogAudio) << what.c_str() << "thread: real-time scheduling" << Describe(grant);
        else
            qCWarning(LogAudio) << what.c_str() << "thread: real-time scheduling"
                                << Describe(grant);
    }).detach();
}

const char* Describe(RealtimeGrant grant) {
    switch (grant) {
    case RealtimeGrant::Direct:
        return "granted by the user's limits";
    case RealtimeGrant::ByRealtimeKit:
        return "granted by RealtimeKit";
    case RealtimeGrant::Refused:
        return "refused by RealtimeKit";
    case RealtimeGrant::Unavailable:
        break;
    }
    return "not available (no RealtimeKit answered)";
}

} // namespace orv
