/*
 * Registers one DNS-SD service with the Avahi daemon for as long as it is wanted. The first
 * publish() starts a client and a poll thread; from then on Avahi's callbacks run on that thread
 * and share the fields with publish() and withdraw() under the poll lock. addService() is reached
 * from publish() when the client is already running, from onClient() when it becomes so, and from
 * rename() after a collision. publish() and withdraw() read poll_ before locking, so calls to them
 * must not overlap.
 */
#include "platform/avahi/AvahiServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <string>

namespace ovistra::platform {

namespace {

class AvahiAdvertiser final : public ServiceAdvertiser {
public:
    explicit AvahiAdvertiser(LogSink log) : log_(std::move(log)) {}

    // Stopping the thread first ends the callbacks; the client goes next, while the poll it is
    // attached to still exists. The stop waits for the poll thread, so the object must not be
    // destroyed from a callback or from the log sink.
    ~AvahiAdvertiser() override {
        if (poll_) {
            avahi_threaded_poll_stop(poll_);
        }
        if (client_) {
            avahi_client_free(client_);  // frees the entry group too
        }
        if (poll_) {
            avahi_threaded_poll_free(poll_);
        }
    }

    void publish(const std::string& name, const std::string& type, std::uint16_t port) override {
        if (failed_) {
            return;
        }
        if (!poll_ && !start()) {
            return;
        }
        avahi_threaded_poll_lock(poll_);
        name_ = name;
        type_ = type;
        port_ = port;
        wanted_ = true;
        // addService() skips a group that still has entries, so without this reset a second
        // publish() would leave the old service in place.
        if (group_) {
            avahi_entry_group_reset(group_);
        }
        // If the client is not running yet, wanted_ stays set and onClient() adds the service
        // later.
        if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING) {
            addService();
        }
        avahi_threaded_poll_unlock(poll_);
    }

    void withdraw() override {
        if (!poll_) {
            return;
        }
        avahi_threaded_poll_lock(poll_);
        wanted_ = false;
        if (group_) {
            avahi_entry_group_reset(group_);
        }
        avahi_threaded_poll_unlock(poll_);
    }

private:
    bool start() {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) {
            failed_ = true;
            return false;
        }
        int error = 0;
        // The callback already runs in here, on this thread and before the poll thread exists.
        // wanted_ is still false then, so nothing is registered until publish() goes on. On
        // failure the null result also overwrites the pointer the callback stored.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
                                   &AvahiAdvertiser::onClient, this, &error);
        if (!client_) {
            log(std::string("remote: not announced on the local network (Avahi: ") +
                avahi_strerror(error) + ") — pairing by QR code or PIN still works");
            avahi_threaded_poll_free(poll_);
            poll_ = nullptr;
            failed_ = true;
            return false;
        }
        if (avahi_threaded_poll_start(poll_) < 0) {
            avahi_client_free(client_);
            avahi_threaded_poll_free(poll_);
            client_ = nullptr;
            poll_ = nullptr;
            failed_ = true;
            return false;
        }
        return true;
    }

    // Runs on the poll thread or the caller's, at times with the poll lock held, so the sink must
    // not call publish() or withdraw().
    void log(const std::string& line) const {
        if (log_) {
            log_(line);
        }
    }

    // On the poll thread, or under its lock.
    void addService() {
        if (!wanted_ || !client_) {
            return;
        }
        if (!group_) {
            group_ = avahi_entry_group_new(client_, &AvahiAdvertiser::onGroup, this);
            if (!group_) {
                log(std::string("remote: announcement failed: ") +
                    avahi_strerror(avahi_client_errno(client_)));
                return;
            }
        }
        // The running state can be reported again after the service was added; a filled group is
        // left as it is.
        if (!avahi_entry_group_is_empty(group_)) {
            return;
        }
        int ret = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                AvahiPublishFlags(0), name_.c_str(), type_.c_str(),
                                                nullptr, nullptr, port_, nullptr);
        // This is a clash known at once on this host; one found on the network arrives later
        // through onGroup().
        if (ret == AVAHI_ERR_COLLISION) {
            rename();
            return;
        }
        if (ret < 0 || (ret = avahi_entry_group_commit(group_)) < 0) {
            log(std::string("remote: announcement failed: ") + avahi_strerror(ret));
        }
    }

    // Tries the next free name, as in "Desk", "Desk #2", "Desk #3". The reset lets addService()
    // fill the group again, and a further local clash comes back here.
    void rename() {
        char* alt = avahi_alternative_service_name(name_.c_str());
        log("remote: service name '" + name_ + "' taken — announcing as '" + alt + "'");
        name_ = alt;
        avahi_free(alt);
        if (group_) {
            avahi_entry_group_reset(group_);
        }
        addService();
    }

    static void onClient(AvahiClient* client, AvahiClientState state, void* self) {
        auto* me = static_cast<AvahiAdvertiser*>(self);
        me->client_ = client;  // the first call comes from inside avahi_client_new()
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                me->addService();
                break;
            case AVAHI_CLIENT_S_COLLISION:
            // The host name is being settled, so the entries are dropped; the next running state
            // adds them again under the final host name.
            case AVAHI_CLIENT_S_REGISTERING:
                if (me->group_) {
                    avahi_entry_group_reset(me->group_);
                }
                break;
            case AVAHI_CLIENT_FAILURE:
                me->log(std::string("remote: Avahi failed: ") +
                        avahi_strerror(avahi_client_errno(client)));
                break;
            default:
                break;
        }
    }

    static void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
        auto* me = static_cast<AvahiAdvertiser*>(self);
        me->group_ = group;
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            me->log("remote: announced as '" + me->name_ + "' (" + me->type_ + ")");
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            me->rename();
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            me->log(std::string("remote: announcement failed: ") +
                    avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
        }
    }

    LogSink log_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    std::string name_, type_;
    std::uint16_t port_ = 0;
    bool wanted_ = false;
    // Set once when start() fails and not cleared again: later publish() calls return without a
    // retry or another log line.
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser(LogSink log) {
    return std::make_unique<AvahiAdvertiser>(std::move(log));
}

}  // namespace ovistra::platform
