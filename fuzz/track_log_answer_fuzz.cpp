// The log's answers as the line brings them: assembled into lines in the bounded
// buffer, then each through the memory answer's parser (into a buffer of exactly
// one answer's size, so any write past it is caught) and the other answers'.

#include <algorithm>
#include <cstring>
#include <memory>

#include "device/sentence_assembler.h"
#include "device/track_log_sentences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skylift;
    auto bytes = std::make_unique<std::uint8_t[]>(kMaxLogAnswerBytes);
    SentenceAssembler lines;
    std::size_t done = 0;
    // Pieces of varying size, as reads bring them.
    std::size_t piece = size > 0 ? data[0] % 61 + 1 : 1;
    while (done < size) {
        const auto room = lines.Room();
        const std::size_t n = std::min({room.size(), size - done, piece});
        std::memcpy(room.data(), data + done, n);
        lines.Commit(n);
        done += n;
        piece = piece * 7 % 4099 + 1;
        while (const auto line = lines.Next()) {
            LogData parsed;
            if (ParseLogData(line->text, parsed, bytes.get()) == LogDataError::kNone &&
                parsed.length > kMaxLogAnswerBytes)
                __builtin_trap();
            if (const auto body = CheckedSentenceBody(line->text)) {
                ParseLogAck(*body);
                if (const auto value = LogQueryValue(*body, LogQuery::kFlashId))
                    FlashSizeOfId(*value);
                if (const auto value = LogQueryValue(*body, LogQuery::kWriteAddress))
                    ParseHexField(*value);
                if (const auto value = LogQueryValue(*body, LogQuery::kStatus))
                    ParseDecimalField(*value);
            }
        }
    }
    return 0;
}
