#include "cli/batch/table.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/batch/verdict.h"

namespace skylift::cli {

namespace {

constexpr std::size_t kColumns = 6;
using Row = std::array<std::string, kColumns>;

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", seconds < 0 ? 0.0 : seconds);
    return text;
}

}  // namespace

void BatchLogger::Apply(const StatusField& field) {
    switch (field.kind) {
        case StatusKind::kStep:
            step = field.text;
            percent = -1;
            break;
        case StatusKind::kPercent:
            percent = field.percent;
            break;
        case StatusKind::kAddress:
            address = field.text;
            break;
        case StatusKind::kBefore:
            before = field.text;
            break;
        case StatusKind::kAfter:
            after = field.text;
            break;
    }
}

std::string FormatProgressLine(const BatchLogger& logger) {
    std::string line = logger.port + "  " + OrDash(logger.address) + "  ";
    if (logger.exitCode) return line + VerdictOf(*logger.exitCode);
    line += logger.step.empty() ? "starting" : logger.step;
    if (logger.percent >= 0) line += "  " + std::to_string(logger.percent) + "%";
    return line;
}

std::string FormatBatchTable(const std::vector<BatchLogger>& loggers) {
    std::vector<Row> rows{{"PORT", "ADDRESS", "BEFORE", "AFTER", "VERDICT", "TIME"}};
    for (const BatchLogger& logger : loggers) {
        rows.push_back({logger.port, OrDash(logger.address), OrDash(logger.before),
                        OrDash(logger.after),
                        logger.exitCode ? VerdictOf(*logger.exitCode) : "still running",
                        Seconds(logger.seconds)});
    }
    std::array<std::size_t, kColumns> width{};
    for (const Row& row : rows)
        for (std::size_t column = 0; column < kColumns; ++column)
            width[column] = std::max(width[column], row[column].size());
    std::string table;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < kColumns; ++column) {
            line += row[column];
            if (column + 1 < kColumns)
                line += std::string(width[column] - row[column].size() + 2, ' ');
        }
        table += line + '\n';
    }
    return table;
}

}  // namespace skylift::cli
