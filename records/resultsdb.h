#pragma once

#include "link/linktestresult.h"
#include "link/productionrun.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One tested module as the results database keeps it.
struct RunRecord {
    qint64 id = 0; // given by the database
    RunResult result;
    QString station;
    QString operatorName;
    QString lot;
    QString serial;
    QString port;
    QString device;
    QString profileName;
    QString profileSha256;
};

// One link test as the results database keeps it. The settings are the module's as read
// before the test, as JSON text (empty: not known).
struct LinkTestRecord {
    qint64 id = 0; // given by the database
    LinkTestResult result;
    QString station;
    QString port;
    QString localSettings;
    QString peerSettings;
};

// Which runs to list: empty fields match everything; dates are local days.
struct RunFilter {
    QDate from;
    QDate to;
    QString lot;
    QString serial;
    std::optional<bool> pass;
};

// The production results: an SQLite file of this user's by default, or a PostgreSQL
// database that every station of a line shares. Tables:
//   runs   (id, started_at, finished_at, station, operator, lot, serial, port, device,
//           profile_name, profile_sha256, result "PASS"/"FAIL", reason, duration_ms)
//   fields (run_id, field, expected, before, after, ok)
//   linktests (id, started_at, finished_at, station, port, role "send"/"receive"/"echo",
//           echo, local_settings, peer_settings, count, size, interval_ms, sent, received,
//           corrupted, lost, duplicated, out_of_order, stray_bytes, per, rtt_min_ms,
//           rtt_mean_ms, rtt_max_ms, max_per, result "PASS"/"FAIL"/"SENT", cut_short,
//           reason)
// Times are UTC ISO 8601 with milliseconds. Each module is one transaction, committed
// (and on disk) before record() returns.
class ResultsDatabase {
  public:
    ResultsDatabase();
    ~ResultsDatabase();
    ResultsDatabase(const ResultsDatabase&) = delete;
    ResultsDatabase& operator=(const ResultsDatabase&) = delete;

    // `url` empty: the SQLite file `path` (default: results.sqlite in the user's data
    // folder). "postgresql://user[:password]@host[:port]/database": that server (the
    // password, when the address has none, from PGPASSWORD). The tables are made when
    // missing. False, with `error` saying why, when the database cannot be used.
    // `password`, when given, is used instead of one in the address.
    bool open(const QString& url, QString* error, const QString& path = {},
              const QString& password = {});
    bool isOpen() const;
    QString where() const { return where_; }
    static QString defaultPath();

    // Stores one run with its fields in one transaction; its id, or std::nullopt with
    // `error` (nothing of the run is stored then).
    std::optional<qint64> record(const RunRecord& run, QString* error);
    // Stores one link test; its id, or std::nullopt with `error` (nothing stored then).
    std::optional<qint64> recordLinkTest(const LinkTestRecord& test, QString* error);
    // Newest first.
    QList<LinkTestRecord> linkTests(QString* error = nullptr) const;
    // Newest first.
    QList<RunRecord> runs(const RunFilter& filter, QString* error = nullptr) const;
    // The runs as CSV: UTF-8 with a byte-order mark, one line a run, its fields as
    // columns (expected/after/ok of each field that appears), oldest first.
    QByteArray exportCsv(const RunFilter& filter, QString* error = nullptr) const;

  private:
    bool createTables(QString* error);
    QString connection_;
    QString where_;
    bool postgres_ = false;
};

// "2026-12-09T14:03:07.123Z"
QString IsoUtc(const QDateTime& t);
