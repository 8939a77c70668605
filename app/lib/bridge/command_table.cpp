/*
 * Keeps the registered commands in registration order, with a name index into them, and runs each
 * command either directly or as a runtime task. add_erased must see each name only once. dispatch
 * looks the name up, runs the type-erased handler behind an exception guard and hands the outcome
 * to the responder.
 */
#include "lib/bridge/command_table.hpp"

#include <cstdio>
#include <exception>

#include "lib/app.hpp"
#include "log/log.hpp"

namespace tavolen_lib {

namespace {

// An exception out of a handler is a fault of ours, not of the page: it is
// logged, answered as a failure, and never unwinds into the event loop.
Answer run_guarded(const CommandTable::Erased& run, App& app, const std::string& name, const Json& args) {
    try {
        return run(app, args);
    } catch (const std::exception& e) {
        tavolen::log::error("tavolen_lib", "command failed unexpectedly", {{"command", name}, {"error", e.what()}});
        return tavolen::fail("command " + name + " failed unexpectedly: " + e.what());
    } catch (...) {
        tavolen::log::error("tavolen_lib", "command failed unexpectedly", {{"command", name}});
        return tavolen::fail("command " + name + " failed unexpectedly");
    }
}

}  // namespace

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void CommandTable::registration_fault(const std::string& name, const char* why) {
    // A duplicate registration stops the process at once rather than letting it run with an
    // ambiguous table.
    std::fprintf(stderr, "command table: %s: %s\n", name.c_str(), why);
    std::abort();
}

void CommandTable::add_erased(std::string name, RunsOn runs_on, std::vector<std::string> keys, Erased run,
                              Accept accept) {
    if (index_.contains(name)) registration_fault(name, "registered twice");
    // The index stores entries_.size() before the push, which is the new element's position;
    // entries are only appended, so stored positions stay valid.
    index_.emplace(name, entries_.size());
    entries_.push_back(Entry{std::move(name), runs_on, std::move(keys), std::move(run), std::move(accept)});
}

bool CommandTable::dispatch(App& app, std::string_view name, const Json& args, Responder responder) const {
    auto it = index_.find(std::string(name));
    if (it == index_.end()) {
        // An unknown name is rejected and returns false. Every known name returns true, even when
        // its task could not be spawned.
        responder.reject(command_not_found(name));
        return false;
    }
    const Entry& entry = entries_[it->second];
    if (entry.runs_on == RunsOn::MainThread) {
        responder.answer(run_guarded(entry.run, app, entry.name, args));
        return true;
    }
    // accept, when it is present, runs on the dispatching thread and yields the handler the task
    // will use. If it is absent or yields an empty function, the task uses entry.run.
    Erased accepted = entry.accept ? entry.accept(app) : Erased();
    auto spawned = app.runtime().spawn(
        [&app, &entry, accepted = std::move(accepted), args, responder] {
            responder.answer(run_guarded(accepted ? accepted : entry.run, app, entry.name, args));
        },
        entry.name);
    if (!spawned) responder.reject("command " + entry.name + " was not run: " + spawned.error());
    return true;
}

bool CommandTable::contains(std::string_view name) const { return index_.contains(std::string(name)); }

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.name);
    return out;
}

std::vector<CommandTable::Listed> CommandTable::listing() const {
    std::vector<Listed> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(Listed{e.name, e.keys});
    return out;
}

RunsOn CommandTable::runs_on(std::string_view name) const {
    auto it = index_.find(std::string(name));
    // An unknown name reports MainThread.
    return it == index_.end() ? RunsOn::MainThread : entries_[it->second].runs_on;
}

}  // namespace tavolen_lib
