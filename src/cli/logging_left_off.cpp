#include "cli/logging_left_off.h"

#include "device/logging_off_notes.h"
#include "device/port_table.h"
#include "device/track_log_reader.h"

namespace skylift::cli {

std::string LoggingNoteKey(const std::string& port, PortTable* table) {
    if (table)
        if (const auto path = table->Resolve(port)) return *path;
    return port;
}

void ReportLoggingTurnedBackOn(const std::string& port, std::FILE* out) {
    std::fprintf(out,
                 "Logging on %s was left off by an interrupted track-log read; it is turned back "
                 "on.\n",
                 port.c_str());
}

void TurnLoggingBackOnIfLeftOff(SerialPortApi& serial, Clock& clock, const std::string& port,
                                PortTable* table, std::FILE* out, std::FILE* err) {
    const std::unique_ptr<LoggingOffNotes> notes = UserLoggingOffNotes();
    const std::string key = LoggingNoteKey(port, table);
    if (!notes->Noted(key)) return;
    TrackLogReader reader(serial, clock);
    reader.SetLoggingOffNotes(notes.get(), key);
    const TrackLogReading reading = reader.TurnLoggingBackOn(port);
    if (reading.loggingLeftOffTurnedOn) {
        ReportLoggingTurnedBackOn(port, out);
    } else if (reading.status != TrackLogStatus::kComplete) {
        std::fprintf(err,
                     "skylift: an interrupted track-log read may have left logging off on %s, and "
                     "it could not be turned on: %s; turn it on at the logger\n",
                     port.c_str(), reading.reason.c_str());
    }
    std::fflush(out);
}

}  // namespace skylift::cli
