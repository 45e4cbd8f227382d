// A body handed from the thread that receives it to the thread that reads it: the bytes arrive
// unchanged and in order whatever the pieces, and neither side can leave the other waiting.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/body_pipe.h"
#include "services/http/socket_stream.h"
#include "services/program_end.h"

namespace {

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Appends body in pieces of growing, uneven sizes, then ends it.
void Receive(BodyPipe& pipe, const std::string& body) {
    std::size_t at = 0;
    for (std::size_t piece = 1; at < body.size(); piece = piece * 3 % 40009 + 1) {
        const std::size_t len = std::min(piece, body.size() - at);
        pipe.Append(body.data() + at, len);
        at += len;
    }
    pipe.end();
}

TEST(BodyPipe, BytesArriveUnchangedAndInOrderAcrossThreads) {
    // Several times what the pipe holds, so that the receiver waits for room again and again.
    const std::string body = Pattern(5 * BodyPipe::kMostHeld + 123);
    BodyPipe pipe;
    std::thread receiver([&] { Receive(pipe, body); });
    std::string read;
    for (std::string_view piece = pipe.next(); !piece.empty(); piece = pipe.next())
        read.append(piece);
    receiver.join();
    EXPECT_TRUE(read == body) << read.size() << " bytes read of " << body.size();
}

TEST(BodyPipe, AnEndedBodyIsReadToItsLastByteThenEnds) {
    BodyPipe pipe;
    pipe.Append("abc", 3);
    pipe.Append("", 0);
    pipe.Append("def", 3);
    pipe.end();
    EXPECT_EQ(pipe.next(), "abc");
    EXPECT_EQ(pipe.next(), "def");
    EXPECT_EQ(pipe.next(), "");
    EXPECT_EQ(pipe.next(), "") << "and stays ended";
}

TEST(BodyPipe, AReaderThatStopsNeverLeavesTheReceiverWaiting) {
    const std::string body = Pattern(4 * BodyPipe::kMostHeld);
    {
        // Stopped while the receiver waits for room: it goes on, and what it hands over goes.
        BodyPipe pipe;
        std::thread receiver([&] { Receive(pipe, body); });
        EXPECT_FALSE(pipe.next().empty());
        pipe.stopReading();
        receiver.join();
    }
    {
        // Stopped before anything came.
        BodyPipe pipe;
        pipe.stopReading();
        Receive(pipe, body);
    }
}

// A reader that never catches up (stuck, or far slower than the network) must not hold the
// receiver past its request's deadline, nor past the program's end, however that is reached: from
// another thread, or from an event that the receiver's own wait dispatches on the user-interface
// thread.
TEST(BodyPipe, AReceiverWaitingForRoomGivesUpAtTheDeadlineAndAtTheProgramsEnd) {
    using namespace std::chrono_literals;
    using Clock = BodyPipe::Clock;
    enum class EndReached { Never, OnAnotherThread, ByAnEvent };
    const std::string full(BodyPipe::kMostHeld, 'x');
    struct {
        const char* name;
        std::chrono::milliseconds deadline;
        EndReached end;
        const char* error;
    } cases[] = {
        {"deadline", 200ms, EndReached::Never, kReadTimedOut},
        {"end reached on another thread", 60s, EndReached::OnAnotherThread, kProgramClosing},
        {"end reached by an event the wait dispatches", 60s, EndReached::ByAnEvent,
         kProgramClosing},
    };
    for (const auto& c : cases) {
        const AntiFreeze dispatching;
        ProgramEnd end;
        BodyPipe pipe(&end, Clock::now() + c.deadline);
        pipe.Append(full.data(), full.size());
        std::jthread reacher;
        if (c.end == EndReached::OnAnotherThread)
            reacher = std::jthread([&end] {
                std::this_thread::sleep_for(100ms);
                end.reach();
            });
        const QObject scope;  // no timer outlives its case
        if (c.end == EndReached::ByAnEvent)
            QTimer::singleShot(100, &scope, [&end] { end.reach(); });
        const auto begun = Clock::now();
        try {
            pipe.Append("y", 1);
            ADD_FAILURE() << c.name << ": the piece was taken with no room for it";
        } catch (const ZorviaError& error) {
            EXPECT_STREQ(error.what(), c.error) << c.name;
        }
        EXPECT_LT(Clock::now() - begun, 5s) << c.name;
        // What came before is still there for a reader that comes late.
        EXPECT_EQ(pipe.next().size(), full.size()) << c.name;
    }
}

}  // namespace
