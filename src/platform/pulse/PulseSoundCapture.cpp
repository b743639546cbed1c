/*
 * Records what the computer plays from a PulseAudio server and, on request, silences the local
 * speakers while the recording goes on. One object runs a mainloop thread and turns the server's
 * asynchronous replies into blocking calls; the capture class sits on top of it and shares its
 * state with the callbacks under the mainloop's lock. Muting moves the other programs' streams to
 * a null sink and records from that sink's monitor; unmuting moves them back and unloads the sink.
 * The route is written to disk before any stream moves, so that a later launch can undo what a
 * crashed run left behind.
 */
#include "platform/pulse/PulseSoundCapture.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/XdgPaths.h"
#include "platform/SoundRouteRecord.h"

namespace ovistra::platform::pulse {

namespace {

// PulseAudio names the monitor source of a sink after the sink: "speakers" is recorded through
// "speakers.monitor".
std::string monitorOf(const std::string& sink) {
    return sink + ".monitor";
}

// One connection to the sound server on a mainloop thread of its own. Every use of the context
// and of what its callbacks write happens under the mainloop's lock (`Lock`).
class PulseConnection {
public:
    // Blocks until the server accepts or refuses the connection. It does not throw on a failure to
    // connect: `ready_` stays false and `error_` holds the reason.
    explicit PulseConnection(const char* server) {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) {
            return;
        }
        pa_threaded_mainloop_set_name(loop_, "vantor.remote.audio");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Ovistra");
        if (context_ == nullptr) {
            return;
        }
        // Set before connecting, so that no state change is missed. It only wakes the waiting
        // thread, which reads the state itself.
        pa_context_set_state_callback(
            context_,
            [](pa_context*, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            },
            loop_);
        // No lock is needed up to here, as the mainloop thread starts last. NOAUTOSPAWN keeps
        // libpulse from starting a server of its own when none runs.
        if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0) {
            error_ = pa_strerror(pa_context_errno(context_));
            return;
        }
        // From here on the context belongs to two threads; the destructor uses this flag to know
        // that there is a thread to stop.
        started_ = true;
        pa_threaded_mainloop_lock(loop_);
        // The state is read before each wait, because the connection may have become ready or
        // failed before the lock was taken. A wait entered then could miss its only signal.
        for (;;) {
            const auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) {
                ready_ = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                error_ = pa_strerror(pa_context_errno(context_));
                break;
            }
            pa_threaded_mainloop_wait(loop_);
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    ~PulseConnection() {
        // The lock is given back before the stop, which joins the mainloop thread: that thread
        // needs the lock to finish. After the join the context and the loop can be released
        // without it.
        if (started_) {
            pa_threaded_mainloop_lock(loop_);
            pa_context_disconnect(context_);
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
        }
        if (context_ != nullptr) {
            pa_context_unref(context_);
        }
        if (loop_ != nullptr) {
            pa_threaded_mainloop_free(loop_);
        }
    }

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Holds the mainloop's lock; not on the mainloop thread.
    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) {
            pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }

    private:
        pa_threaded_mainloop* loop_;
    };
    // The returned Lock is built in the caller's variable, so it locks once and unlocks once, at
    // the end of the caller's scope.
    Lock lock() { return Lock(loop_); }

    // `ready_` is tested first, since `context_` may be null when construction stopped early. The
    // live state makes this turn false again when an established connection drops.
    bool ready() const { return ready_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }
    // The context's last error once the connection has been up, else the text kept by the
    // constructor.
    std::string error() const {
        return ready_ ? std::string(pa_strerror(pa_context_errno(context_))) : error_;
    }
    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }

    // Waits (lock held, not on the mainloop thread) until `op` is done.
    void wait(pa_operation* op) {
        // libpulse returns a null operation when it could not send the request. The caller's
        // result then keeps its initial value, which reads as failure or as an empty list.
        if (op == nullptr) {
            return;
        }
        // One signal serves all callbacks, so a wake-up may be meant for something else and the
        // state is checked again. The wait releases the lock, which lets the mainloop thread run
        // the callbacks; a lost connection cancels the operation and ends the loop.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            pa_threaded_mainloop_wait(loop_);
        }
        pa_operation_unref(op);
    }

    // Synchronous requests, lock held.
    struct SinkInput {
        std::uint32_t index = PA_INVALID_INDEX;
        std::uint32_t sink = PA_INVALID_INDEX;
        // As the client declares it, in decimal text; empty when it declares none.
        std::string processId;
    };
    // The callback runs once per stream and once more to end the list. `ctx` can live on this
    // stack because wait() does not return while the operation is running.
    std::vector<SinkInput> sinkInputs() {
        struct Ctx {
            PulseConnection* self;
            std::vector<SinkInput> out;
        } ctx{this, {}};
        wait(pa_context_get_sink_input_info_list(
            context_,
            [](pa_context*, const pa_sink_input_info* i, int eol, void* user) {
                auto* c = static_cast<Ctx*>(user);
                // `eol` is 0 for an entry, positive at the end of the list and negative on an
                // error; in the last two cases there is no entry to read.
                if (eol == 0 && i != nullptr) {
                    const char* pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                    c->out.push_back({i->index, i->sink, pid ? pid : ""});
                }
                pa_threaded_mainloop_signal(c->self->loop_, 0);
            },
            &ctx));
        return ctx.out;
    }

    struct Sink {
        std::uint32_t index = PA_INVALID_INDEX;
        std::string name;
        // The module that created the sink; putBack() looks up its name before it unloads it.
        std::uint32_t module = PA_INVALID_INDEX;
        bool mute = false;
    };
    std::vector<Sink> sinks() {
        struct Ctx {
            PulseConnection* self;
            std::vector<Sink> out;
        } ctx{this, {}};
        wait(pa_context_get_sink_info_list(
            context_,
            [](pa_context*, const pa_sink_info* i, int eol, void* user) {
                auto* c = static_cast<Ctx*>(user);
                if (eol == 0 && i != nullptr) {
                    c->out.push_back({i->index, i->name, i->owner_module, i->mute != 0});
                }
                pa_threaded_mainloop_signal(c->self->loop_, 0);
            },
            &ctx));
        return ctx.out;
    }
    // Also takes the server's alias "@DEFAULT_SINK@", and then returns the real sink behind it.
    // Empty when there is no such sink or the request fails.
    std::optional<Sink> sink(const std::string& name) {
        struct Ctx {
            PulseConnection* self;
            std::optional<Sink> out;
        } ctx{this, {}};
        wait(pa_context_get_sink_info_by_name(
            context_, name.c_str(),
            [](pa_context*, const pa_sink_info* i, int eol, void* user) {
                auto* c = static_cast<Ctx*>(user);
                if (eol == 0 && i != nullptr) {
                    c->out = Sink{i->index, i->name, i->owner_module, i->mute != 0};
                }
                pa_threaded_mainloop_signal(c->self->loop_, 0);
            },
            &ctx));
        return ctx.out;
    }

    bool moveSinkInput(std::uint32_t index, const std::string& sink) {
        return runSuccess([&](pa_context_success_cb_t cb, void* user) {
            return pa_context_move_sink_input_by_name(context_, index, sink.c_str(), cb, user);
        });
    }
    // Moves a recording stream to another source while it runs, so that a capture follows the mute
    // without being restarted.
    bool moveSourceOutput(std::uint32_t index, const std::string& source) {
        return runSuccess([&](pa_context_success_cb_t cb, void* user) {
            return pa_context_move_source_output_by_name(context_, index, source.c_str(), cb, user);
        });
    }
    bool subscribeToSinkInputs() {
        return runSuccess([&](pa_context_success_cb_t cb, void* user) {
            return pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, cb, user);
        });
    }
    // The name of a loaded module ("module-null-sink"); empty when there is none of that index.
    std::string moduleName(std::uint32_t module) {
        struct Ctx {
            PulseConnection* self;
            std::string name;
        } ctx{this, {}};
        // A sink that no module owns carries this index. Its empty name keeps putBack() from
        // unloading anything.
        if (module == PA_INVALID_INDEX) {
            return {};
        }
        wait(pa_context_get_module_info(
            context_, module,
            [](pa_context*, const pa_module_info* i, int eol, void* user) {
                auto* c = static_cast<Ctx*>(user);
                if (eol == 0 && i != nullptr && i->name != nullptr) {
                    c->name = i->name;
                }
                pa_threaded_mainloop_signal(c->self->loop_, 0);
            },
            &ctx));
        return ctx.name;
    }
    bool unloadModule(std::uint32_t module) {
        return runSuccess([&](pa_context_success_cb_t cb, void* user) {
            return pa_context_unload_module(context_, module, cb, user);
        });
    }
    // Returns the index of the new module, or PA_INVALID_INDEX when the server refuses it or the
    // request cannot be sent.
    std::uint32_t loadModule(const char* name, const std::string& arguments) {
        struct Ctx {
            PulseConnection* self;
            std::uint32_t index = PA_INVALID_INDEX;
        } ctx{this};
        wait(pa_context_load_module(
            context_, name, arguments.c_str(),
            [](pa_context*, std::uint32_t index, void* user) {
                auto* c = static_cast<Ctx*>(user);
                c->index = index;
                pa_threaded_mainloop_signal(c->self->loop_, 0);
            },
            &ctx));
        return ctx.index;
    }

private:
    // Runs a request whose reply is only success or failure. `start` receives the callback and its
    // data and returns the operation; `ok` stays false when that operation is null or cancelled.
    template <class Start>
    bool runSuccess(Start start) {
        struct Ctx {
            PulseConnection* self;
            bool ok = false;
        } ctx{this};
        wait(start(
            [](pa_context*, int success, void* user) {
                auto* c = static_cast<Ctx*>(user);
                c->ok = success != 0;
                pa_threaded_mainloop_signal(c->self->loop_, 0);
            },
            &ctx));
        return ctx.ok;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
    bool ready_ = false;
    // This text remains when the loop or the context could not even be created.
    std::string error_ = "no sound server";
};

using Route = SoundRoute;

// Moves every stream still on the route's sink back where it played before (the default output
// when that is unknown or gone) and unloads the sink. Lock held. Returns the streams moved.
int putBack(PulseConnection& c, const Route& route) {
    // Looked up by name, not by a stored index, so this also works for a route read back from
    // disk. No sink means nothing is left on it.
    const auto sink = c.sink(route.sink);
    if (!sink) {
        return 0;
    }
    // The sinks that exist now: a device that a stream came from may have been unplugged since.
    std::map<std::string, bool> present;
    for (const auto& s : c.sinks()) {
        present[s.name] = true;
    }
    int moved = 0;
    for (const auto& input : c.sinkInputs()) {
        if (input.sink != sink->index) {
            continue;
        }
        // If stream 42 was recorded as coming from "headset" and that sink still exists, it goes
        // back there. If "headset" is gone, or stream 42 was never recorded, it goes to the
        // default sink.
        const auto it = route.moved.find(input.index);
        const std::string to = it != route.moved.end() && present.count(it->second) != 0
                                   ? it->second
                                   : std::string("@DEFAULT_SINK@");
        moved += c.moveSinkInput(input.index, to) ? 1 : 0;
    }
    // Only the null sink's own module goes: any other module would take more with it.
    if (c.moduleName(sink->module) == "module-null-sink") {
        // Done after the moves, because the sink disappears together with its module.
        c.unloadModule(sink->module);
    }
    return moved;
}

// The public methods run on the caller's threads and take the lock themselves; the static
// callbacks run on the mainloop thread, which already holds it. Those callbacks must therefore
// never wait for a reply.
class PulseSoundCapture final : public SoundCapture {
public:
    PulseSoundCapture(const char* server, std::filesystem::path routeState, LogSink log)
        : record_(std::move(routeState), kMuteSinkName, log), log_(std::move(log)), conn_(server) {
        if (conn_.ready()) {
            auto lock = conn_.lock();
            // Installed before the subscription, so that its first event finds a handler. It stays
            // for the object's life; onEvent() ignores events while no mute is engaged.
            pa_context_set_subscribe_callback(conn_.context(), &PulseSoundCapture::onEvent, this);
            conn_.subscribeToSinkInputs();
        }
    }

    ~PulseSoundCapture() override {
        // The mute is lifted first, while the connection is still up. The event callback goes
        // last, since it points at this object.
        restoreLocalMute();
        stopCapture();
        if (conn_.ready()) {
            auto lock = conn_.lock();
            pa_context_set_subscribe_callback(conn_.context(), nullptr, nullptr);
        }
    }

    std::optional<std::string> unavailable() const override {
        return conn_.ready() ? std::nullopt : std::optional(conn_.error());
    }

    void startCapture(SampleSink sink, int framesPerRead) override {
        // Called before the lock is taken here, as it takes the lock itself. A second start
        // therefore replaces the running capture.
        stopCapture();
        if (!conn_.ready()) {
            write("remote audio: start failed \u2014 " + conn_.error());
            return;
        }
        auto lock = conn_.lock();
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        pa_stream* stream = pa_stream_new(conn_.context(), "Remote Screen", &spec, &map);
        if (stream == nullptr) {
            write("remote audio: start failed \u2014 " + conn_.error());
            return;
        }
        stream_ = stream;
        sink_ = std::move(sink);
        pa_stream_set_state_callback(stream_, &PulseSoundCapture::onStreamState, this);
        pa_stream_set_read_callback(stream_, &PulseSoundCapture::onRead, this);
        pa_buffer_attr attr{};
        // The largest value leaves the buffer's maximum length to the server.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // The size of one delivery in bytes: 480 frames of two 4-byte channels make 3840. With
        // ADJUST_LATENCY the server tunes the device's latency towards it.
        attr.fragsize = static_cast<std::uint32_t>(framesPerRead * kChannels * sizeof(float));
        // When the mute is already engaged the programs play into the null sink, so its monitor is
        // the one that carries their sound.
        const std::string source =
            route_ ? monitorOf(route_->sink) : std::string("@DEFAULT_MONITOR@");
        // Success only means that the request went out; onStreamState() reports whether the stream
        // came up.
        if (pa_stream_connect_record(stream_, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) <
            0) {
            write("remote audio: start failed \u2014 " + conn_.error());
            dropStream();
        }
    }

    void stopCapture() override {
        if (!conn_.ready()) {
            return;
        }
        // Callbacks run under this lock, so none is in progress while the stream is dropped, and
        // the sample sink is not called after that.
        auto lock = conn_.lock();
        dropStream();
    }

    void engageLocalMute() override {
        if (!conn_.ready()) {
            return;
        }
        auto lock = conn_.lock();
        // A second call changes nothing: the origins already recorded must not be replaced by the
        // null sink.
        if (route_) {
            return;
        }
        // Read only for the log line at the end, which tells whether the default output was
        // already muted.
        const auto speakers = conn_.sink("@DEFAULT_SINK@");
        // A sink of ours that a previous run left (its launch could not reach the server) is
        // taken over: a second one of the same name cannot be made.
        auto muteSink = conn_.sink(kMuteSinkName);
        // Tells a sink made by this call from one taken over, so that a failed record unloads only
        // the former.
        const bool loadedNow = !muteSink;
        std::uint32_t module = muteSink ? muteSink->module : PA_INVALID_INDEX;
        if (!muteSink) {
            module =
                conn_.loadModule("module-null-sink",
                                 std::string("sink_name=") + kMuteSinkName +
                                     " sink_properties=device.description=Ovistra-Remote-Screen");
            muteSink = conn_.sink(kMuteSinkName);
        }
        // Also reached when the module loaded but its sink cannot be found; the module is then
        // unloaded again.
        if (module == PA_INVALID_INDEX || !muteSink) {
            if (module != PA_INVALID_INDEX) {
                conn_.unloadModule(module);
            }
            return;
        }
        // Recorded before anything moves, so a crash half-way is undone as well; without the
        // record nothing moves (a crash would leave the speakers silent for good). The later
        // updates only name where each stream came from: a record without them still brings
        // every stream back, to the default output.
        const Route route{module, kMuteSinkName, {}};
        if (const FileWriteResult recorded = record_.set(route); !recorded) {
            if (loadedNow) {
                conn_.unloadModule(module);
            }
            write(
                "remote audio: local output left as it is \u2014 the sound route could not be "
                "recorded in the state folder: " +
                recorded.error);
            return;
        }
        // Set before the moves, because each wait below releases the lock and onEvent() may run in
        // between. It can then already route a program that starts meanwhile.
        route_ = route;
        muteSinkIndex_ = muteSink->index;
        sinkNames_.clear();
        // Streams report their sink by index, while the way back is stored by name, so the names
        // are collected before anything moves.
        for (const auto& s : conn_.sinks()) {
            sinkNames_[s.index] = s.name;
        }
        for (const auto& input : conn_.sinkInputs()) {
            // This process's own streams stay on the speakers, and a stream already on the null
            // sink has no origin to note.
            if (isOurs(input) || input.sink == muteSinkIndex_) {
                continue;
            }
            if (conn_.moveSinkInput(input.index, route_->sink)) {
                route_->moved[input.index] = sinkNames_[input.sink];
            }
        }
        // Writes the origins once for the whole batch.
        record_.set(*route_);
        // A running capture follows the programs to the null sink, as the speakers' monitor no
        // longer carries them.
        if (stream_ != nullptr) {
            conn_.moveSourceOutput(pa_stream_get_index(stream_), monitorOf(route_->sink));
        }
        write("remote audio: local output muted (was " +
              std::to_string(speakers && speakers->mute ? 1 : 0) + ")");
    }

    void restoreLocalMute() override {
        if (!conn_.ready()) {
            return;
        }
        auto lock = conn_.lock();
        if (!route_) {
            return;
        }
        // Emptied before the moves, which release the lock while they wait: onEvent() must not
        // send a new program to a sink that is about to go.
        const Route route = std::move(*route_);
        route_.reset();
        // The capture leaves the null sink's monitor before putBack() unloads the module that
        // provides it.
        if (stream_ != nullptr) {
            conn_.moveSourceOutput(pa_stream_get_index(stream_), "@DEFAULT_MONITOR@");
        }
        putBack(conn_, route);
        // Cleared last, so that a crash during the moves still leaves the record for the next
        // launch.
        record_.clear();
        write("remote audio: local output restored");
    }

private:
    void write(const std::string& line) const {
        if (log_) {
            log_(line);
        }
    }

    // Compared as text; a stream that declares no process ID counts as another program's.
    static bool isOurs(const PulseConnection::SinkInput& input) {
        return input.processId == std::to_string(getpid());
    }

    // Lock held.
    void dropStream() {
        if (stream_ != nullptr) {
            // The callbacks are removed first, so that the disconnect does not report a state
            // change to this object.
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        // Also releases whatever the caller's function object holds.
        sink_ = nullptr;
    }

    // Mainloop thread, lock held.
    static void onStreamState(pa_stream* s, void* user) {
        auto* self = static_cast<PulseSoundCapture*>(user);
        switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY:
                // The established line of a started capture; it names what the stream's encoder
                // makes of the sound as well.
                self->write("remote audio: capturing 48kHz stereo \u2192 AAC 160kbps");
                break;
            case PA_STREAM_FAILED:
                self->write("remote audio: stream stopped \u2014 " +
                            std::string(pa_strerror(pa_context_errno(pa_stream_get_context(s)))));
                break;
            default:
                break;
        }
    }

    static void onRead(pa_stream* s, std::size_t, void* user) {
        auto* self = static_cast<PulseSoundCapture*>(user);
        const void* data = nullptr;
        std::size_t bytes = 0;
        // One callback may cover several fragments, so it reads until nothing is left.
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0) {
            if (bytes == 0) {
                // Zero bytes means that the buffer is empty; there is no fragment to drop.
                break;
            }
            // A hole in the recording (no data, only a length) is skipped.
            if (data != nullptr && self->sink_) {
                // The length counts single floats, not frames: 3840 bytes give 960 values, or 480
                // stereo frames. The data belongs to libpulse and is valid only until the drop
                // below, so the sink must copy what it keeps.
                self->sink_({static_cast<const float*>(data), bytes / sizeof(float)});
            }
            // Needed for a hole as well, else the next peek would return the same fragment.
            pa_stream_drop(s);
        }
    }

    // A program that starts playing while the mute is engaged goes to the null sink too.
    static void onEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index,
                        void* user) {
        auto* self = static_cast<PulseSoundCapture*>(user);
        if (!self->route_ ||
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW ||
            (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
            return;
        }
        // The event carries only an index, so the details are asked for. Waiting here would block
        // the very thread that delivers the reply; releasing the reference does not cancel the
        // request.
        if (auto* op =
                pa_context_get_sink_input_info(c, index, &PulseSoundCapture::onNewInput, self)) {
            pa_operation_unref(op);
        }
    }

    static void onNewInput(pa_context* c, const pa_sink_input_info* i, int eol, void* user) {
        auto* self = static_cast<PulseSoundCapture*>(user);
        // Checked again, as the mute may have been lifted between the request and this reply. The
        // call that ends the list also stops here.
        if (eol != 0 || i == nullptr || !self->route_ || i->sink == self->muteSinkIndex_) {
            return;
        }
        const char* pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (isOurs({i->index, i->sink, pid ? pid : ""})) {
            return;
        }
        // A sink that appeared after the mute was engaged is not in the snapshot; such a stream
        // later returns to the default output.
        const auto name = self->sinkNames_.find(i->sink);
        self->route_->moved[i->index] = name != self->sinkNames_.end() ? name->second : "";
        // Written before the move is sent, so the record already names the origin if the program
        // ends abruptly.
        self->record_.set(*self->route_);
        if (auto* op = pa_context_move_sink_input_by_name(c, i->index, self->route_->sink.c_str(),
                                                          nullptr, nullptr)) {
            pa_operation_unref(op);
        }
    }

    SoundRouteRecord record_;  // only this object writes its file
    const LogSink log_;
    // Declared after the record and the log, which its callbacks use, so its thread ends before
    // they are destroyed. The members below go before it, which is why the destructor detaches the
    // callbacks itself.
    PulseConnection conn_;
    // Under the mainloop's lock:
    pa_stream* stream_ = nullptr;
    SampleSink sink_;
    // Holds a value exactly while the local mute is engaged.
    std::optional<Route> route_;
    std::uint32_t muteSinkIndex_ = PA_INVALID_INDEX;
    // Sink names by index, as they were when the mute was engaged.
    std::map<std::uint32_t, std::string> sinkNames_;
};

}  // namespace

// Returns an object even when the server cannot be reached; its unavailable() then gives the
// reason.
std::unique_ptr<SoundCapture> createPulseSoundCapture(const char* server,
                                                      std::filesystem::path routeState,
                                                      LogSink log) {
    return std::make_unique<PulseSoundCapture>(server, std::move(routeState), std::move(log));
}

// Returns the number of streams moved back, and connects to the server only when a route is
// recorded.
int undoSoundRouteLeftBehind(const char* server, const std::filesystem::path& routeState,
                             const LogSink& log) {
    SoundRouteRecord record(routeState, kMuteSinkName, log);
    const auto route = record.read();
    if (!route) {
        return 0;
    }
    PulseConnection conn(server);
    if (!conn.ready()) {
        log("launch: sound of a previous run is recorded as routed away, but the sound server "
            "cannot be reached \u2014 kept for the next launch");
        return 0;
    }
    int moved = 0;
    bool found = false;
    {
        auto lock = conn.lock();
        // Asked before putBack() unloads the sink. It tells a sink without streams, which is still
        // logged, from one that is already gone.
        found = conn.sink(route->sink).has_value();
        moved = putBack(conn, *route);
    }
    // Also cleared when the sink no longer exists, as there is then nothing left to undo.
    record.clear();
    if (found) {
        log("launch: put back the sound a previous run left routed away from the speakers (" +
            std::to_string(moved) + " stream(s))");
    }
    return moved;
}

std::filesystem::path defaultRouteStatePath() {
    return stateHome() / "Ovistra" / "sound-route.json";
}

}  // namespace ovistra::platform::pulse
