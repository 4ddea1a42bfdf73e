#include "MainServerDirect.h"

#include "MainServerWorker.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QSocketNotifier>
#include <QSqlError>
#include <QTimer>

#include <libpq-fe.h>
#include <optional>
#include <poll.h>
#include <vector>

namespace hv::mainserver {

namespace {

// Answers that come sooner are waited for without running other handlers.
constexpr int kQuickWaitMs = 20;

enum class Step { Waiting, Done, Failed, TimedOut };

// A statement sent and waiting for its answer. A statement that a handler runs
// during the wait takes this answer first (its own wait running the events
// too), then sends its own.
struct Pending {
    Pending(Worker& w, PGconn* c, QDeadlineTimer d, Outcome* o, const QVariantList& v)
        : worker(&w), conn(c), deadline(d), out(o), values(&v)
    {
    }
    Worker* worker;
    PGconn* conn;
    QDeadlineTimer deadline;
    Outcome* out; // null while the statement text is being prepared
    const QVariantList* values;
    Step step = Step::Waiting;
    bool read = false; // its result has been read; the end of the answer may follow
    QString error;
    // A statement sent with a time limit of its own: the setting of the
    // limit, the statement, a sync, the setting back and a sync, in one
    // pipeline. The syncs still to come (0: no pipeline), and which of the
    // first two queries the results now belong to.
    int syncs = 0;
    int query = 0;
    // The waits for this answer, innermost last: all end when it is taken;
    // only the innermost watches the socket.
    QVector<QEventLoop*> loops;
    QSocketNotifier* readable = nullptr;
};

Pending* sPending = nullptr;

// The statement names prepared on one opening of the link.
struct Prepared {
    quint64 generation = 0;
    quint64 next = 0; // never reused, also when a handler prepares the same text meanwhile
    QHash<QString, QByteArray> names;
};

Prepared& prepared()
{
    static Prepared p;
    return p;
}

// The statement text with PostgreSQL's numbered placeholders: each '?'
// outside quotes becomes $1, $2, ...
QByteArray numbered(const QString& sql)
{
    QString text;
    text.reserve(sql.size() + 16);
    QChar quote;
    int n = 0;
    for (const QChar ch : sql) {
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
        } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
        } else if (ch == QLatin1Char('?')) {
            text += QLatin1Char('$') + QString::number(++n);
            continue;
        }
        text += ch;
    }
    return text.toUtf8();
}

// A bound value as PostgreSQL's text form; none for SQL NULL. A null text is
// sent as an empty one, as on the link's thread (the columns hold texts).
std::optional<QByteArray> textOf(const QVariant& v)
{
    if (!v.isValid())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString().toUtf8(); // never a null pointer: "" for a null text
    case QMetaType::Bool:
        return v.toBool() ? QByteArray("true") : QByteArray("false");
    case QMetaType::Double:
    case QMetaType::Float:
        return v.isNull() ? std::nullopt : std::optional(QByteArray::number(v.toDouble(), 'g', 17));
    default:
        if (v.isNull())
            return std::nullopt;
        return v.toString().toUtf8();
    }
}

// The type a column's fields take, as the driver gives them: integers,
// floating-point numbers and truth values by their column type, anything
// else as text.
QMetaType columnType(const PGresult* r, int column)
{
    switch (PQftype(r, column)) {
    case 16: // bool
        return QMetaType::fromType<bool>();
    case 20: // int8
        return QMetaType::fromType<qlonglong>();
    case 21: // int2
    case 23: // int4
        return QMetaType::fromType<int>();
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return QMetaType::fromType<double>();
    default:
        return QMetaType::fromType<QString>();
    }
}

// The rows of a statement in the client library's own result, kept whole;
// a field becomes a QVariant when it is read.
class ResultRows final : public hv::RowSource {
public:
    explicit ResultRows(PGresult* r) : m_result(r), m_rows(PQntuples(r))
    {
        const int columns = PQnfields(r);
        m_types.reserve(columns);
        for (int c = 0; c < columns; ++c)
            m_types.push_back(columnType(r, c));
    }
    ~ResultRows() override { PQclear(m_result); }
    ResultRows(const ResultRows&) = delete;
    ResultRows& operator=(const ResultRows&) = delete;

    qsizetype RowCount() const override { return m_rows; }

    QVariant Value(qsizetype row, int column) const override
    {
        const QMetaType meta = m_types[size_t(column)];
        const int r = int(row);
        if (PQgetisnull(m_result, r, column))
            return QVariant(meta);
        const char* value = PQgetvalue(m_result, r, column);
        const int length = PQgetlength(m_result, r, column);
        switch (meta.id()) {
        case QMetaType::Bool:
            return QVariant(value[0] == 't');
        case QMetaType::LongLong:
            // As the driver reads them: unsigned unless negative.
            if (value[0] == '-')
                return QVariant(QByteArray::fromRawData(value, length).toLongLong());
            return QVariant(QByteArray::fromRawData(value, length).toULongLong());
        case QMetaType::Int:
            return QVariant(QByteArray::fromRawData(value, length).toInt());
        case QMetaType::Double:
            return QVariant(QByteArray::fromRawData(value, length).toDouble());
        default:
            return QVariant(QString::fromUtf8(value, length));
        }
    }

private:
    PGresult* m_result;
    qsizetype m_rows;
    std::vector<QMetaType> m_types;
};

// The server's message, cleaned as the driver's are.
QString errorOf(const char* message, const char* driverText, const QVariantList& values)
{
    return cleanErrorText(QSqlError(QString::fromLatin1(driverText), QString::fromUtf8(message).trimmed(),
                                    QSqlError::StatementError),
                          values);
}

// The answer of `p` has been taken (or given up): every wait for it ends.
void complete(Pending& p, Step s)
{
    if (p.step != Step::Waiting)
        return;
    p.step = s;
    if (s == Step::TimedOut)
        p.worker->cut();
    if (sPending == &p)
        sPending = nullptr;
    for (QEventLoop* loop : std::as_const(p.loops))
        loop->quit();
}

// Waits until a result can be taken without blocking: Done then. Waiting when
// a handler that ran meanwhile took the whole answer (p.step tells how it
// went). With `events`, the window's events run after the first kQuickWaitMs.
Step awaitInput(Pending& p, bool events)
{
    QElapsedTimer since;
    since.start();
    for (;;) {
        if (p.step != Step::Waiting)
            return Step::Waiting;
        if (!PQconsumeInput(p.conn))
            return Step::Failed;
        if (!PQisBusy(p.conn))
            return Step::Done;
        if (p.deadline.hasExpired())
            return Step::TimedOut;
        const int fd = PQsocket(p.conn);
        const qint64 left = p.deadline.remainingTime();
        const qint64 quick = kQuickWaitMs - since.elapsed();
        if (!events || quick > 0) {
            pollfd pfd{fd, POLLIN, 0};
            ::poll(&pfd, 1, int(std::max<qint64>(0, events ? std::min(quick, left) : left)));
            continue;
        }
        QEventLoop loop;
        QSocketNotifier readable(fd, QSocketNotifier::Read);
        QObject::connect(&readable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        // A timer of this wait's own: a single-shot timer made per wake-up
        // would stay registered until the outer loop deletes it, and each
        // further timer would cost more than the last.
        QTimer timeUp;
        timeUp.setSingleShot(true);
        QObject::connect(&timeUp, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeUp.start(int(std::max<qint64>(0, left)));
        QSocketNotifier* outer = std::exchange(p.readable, &readable);
        if (outer)
            outer->setEnabled(false);
        p.loops << &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        p.loops.removeLast();
        p.readable = outer;
        if (outer && p.step == Step::Waiting)
            outer->setEnabled(true);
    }
}

// Takes the statement's own result from a result of a pipeline (see
// Pending::syncs); the pipeline ends with its last sync.
// Fills `out` from a statement's successful result; true when the result
// holds rows and is kept by `out` (the caller then must not clear it). The
// rows stay in the result; a field is converted when read.
bool takeOutcome(Outcome& out, PGresult* r, ExecStatusType status)
{
    out.select = status == PGRES_TUPLES_OK;
    if (out.select) {
        const int columns = PQnfields(r);
        for (int c = 0; c < columns; ++c)
            out.names << QString::fromUtf8(PQfname(r, c));
    }
    out.affected = QByteArray(PQcmdTuples(r)).toInt();
    if (!out.select)
        return false;
    out.held = std::make_shared<ResultRows>(r);
    return true;
}

void takePipelined(Pending& p, PGresult* r)
{
    if (!r) {
        // The end of a query's results.
        ++p.query;
        return;
    }
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        if (--p.syncs == 0) {
            PQexitPipelineMode(p.conn);
            complete(p, p.error.isEmpty() ? Step::Done : Step::Failed);
        }
        return;
    }
    const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    if (p.query == 1 && !p.read) {
        p.read = true;
        if (failed) {
            if (p.error.isEmpty())
                p.error =
                    errorOf(status == PGRES_PIPELINE_ABORTED ? "The statement was not run" : PQresultErrorMessage(r),
                            "Unable to create query", *p.values);
        } else if (p.out && takeOutcome(*p.out, r, status)) {
            return;
        }
    } else if (p.query == 0 && failed && p.error.isEmpty()) {
        // The limit could not be set: the statement is not run.
        p.error = errorOf(PQresultErrorMessage(r), "Unable to create query", *p.values);
    }
    PQclear(r);
}

// Reads the answer of `p` to its end, unless a handler that runs during the
// wait does so; then `p` is complete.
void takeAnswer(Pending& p, bool events)
{
    while (p.step == Step::Waiting) {
        const Step s = awaitInput(p, events);
        if (s == Step::Waiting)
            return;
        if (s != Step::Done) {
            complete(p, s);
            return;
        }
        PGresult* r = PQgetResult(p.conn);
        if (p.syncs > 0) {
            takePipelined(p, r);
            continue;
        }
        if (!r) {
            complete(p, p.error.isEmpty() ? Step::Done : Step::Failed);
            return;
        }
        if (!p.read) {
            p.read = true;
            const ExecStatusType status = PQresultStatus(r);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                p.error = errorOf(PQresultErrorMessage(r),
                                  p.out ? "Unable to create query" : "Unable to prepare statement", *p.values);
            } else if (p.out && takeOutcome(*p.out, r, status)) {
                continue;
            }
        }
        PQclear(r);
    }
}

// The driver leaves the end of its last answer unread until it sends again:
// it is read here before the window sends on the connection.
Step settle(Worker& worker, PGconn* conn, QDeadlineTimer deadline)
{
    static const QVariantList none;
    Pending p(worker, conn, deadline, nullptr, none);
    p.read = true; // the driver has read its result
    takeAnswer(p, false);
    return p.step;
}

// Sends nothing more until the answer of `p` is in.
Step finish(Pending& p)
{
    sPending = &p;
    takeAnswer(p, true);
    return p.step;
}

} // namespace

void FinishPendingDirect()
{
    while (Pending* p = sPending)
        takeAnswer(*p, true);
}

DirectResult RunDirect(Worker& worker, const Config& c, const QString& sql, const QVariantList& values, Outcome& out,
                       int timeoutMs, int serverLimitMs)
{
    FinishPendingDirect();
    if (!worker.idle())
        return DirectResult::NotTaken;
    const LinkHandle::Open link = worker.handle().open();
    if (!link.conn || link.key != c.key || PQstatus(static_cast<PGconn*>(link.conn)) != CONNECTION_OK)
        return DirectResult::NotTaken;
    PGconn* conn = static_cast<PGconn*>(link.conn);
    Prepared& cache = prepared();
    if (cache.generation != link.generation) {
        cache.names.clear();
        cache.generation = link.generation;
    }
    const QDeadlineTimer deadline(timeoutMs);
    if (PQisBusy(conn) || PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
        const Step s = settle(worker, conn, deadline);
        if (s != Step::Done)
            return s == Step::TimedOut ? DirectResult::TimedOut : DirectResult::NotTaken;
    }
    // Another statement, run by a handler during a wait, may have closed or
    // replaced the link: the statement then fails as on a lost link.
    const auto stillOpen = [&] {
        const LinkHandle::Open now = worker.handle().open();
        return worker.idle() && now.conn == link.conn && now.generation == link.generation;
    };
    const auto fail = [&](Step s, const QString& error) {
        if (s == Step::TimedOut)
            return DirectResult::TimedOut;
        out.ok = false;
        out.error = error.isEmpty() ? errorOf(PQerrorMessage(conn), "Unable to create query", values) : error;
        return DirectResult::Ended;
    };
    // The statement's answer read to its end: its rows, or why it failed.
    const auto answered = [&](Pending& p) {
        const Step s = finish(p);
        if (s == Step::Done) {
            out.ok = true;
            return DirectResult::Ended;
        }
        if (s != Step::TimedOut && !stillOpen())
            return fail(Step::Failed, linkClosedText());
        return fail(s, p.error);
    };

    std::vector<QByteArray> texts(values.size());
    std::vector<const char*> params(values.size(), nullptr);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (const auto text = textOf(values.at(i))) {
            texts[i] = *text;
            params[i] = texts[i].constData();
        }
    }

    if (serverLimitMs > 0) {
        // The server ends the statement itself when its time is up, and the
        // session's own limit is set back behind it, whatever became of it:
        // one exchange, and the link is kept.
        static const char* const kLimit = "SELECT set_config('statement_timeout', $1, false)";
        const QByteArray limit = QByteArray::number(serverLimitMs);
        const QByteArray session = QByteArray::number(c.statementTimeout * 1000);
        const char* limitValue = limit.constData();
        const char* sessionValue = session.constData();
        if (!PQenterPipelineMode(conn))
            return fail(Step::Failed, QString());
        const bool sent = PQsendQueryParams(conn, kLimit, 1, nullptr, &limitValue, nullptr, nullptr, 0) &&
                          PQsendQueryParams(conn, numbered(sql).constData(), int(values.size()), nullptr, params.data(),
                                            nullptr, nullptr, 0) &&
                          PQpipelineSync(conn) &&
                          PQsendQueryParams(conn, kLimit, 1, nullptr, &sessionValue, nullptr, nullptr, 0) &&
                          PQpipelineSync(conn);
        if (!sent) {
            const QString error = errorOf(PQerrorMessage(conn), "Unable to create query", values);
            worker.cut(); // a half-sent pipeline leaves the link in no known state
            return fail(Step::Failed, error);
        }
        Pending p(worker, conn, deadline, &out, values);
        p.syncs = 2;
        return answered(p);
    }

    auto name = cache.names.constFind(sql);
    if (name == cache.names.constEnd()) {
        const QByteArray id = "hv_s" + QByteArray::number(++cache.next);
        if (!PQsendPrepare(conn, id.constData(), numbered(sql).constData(), 0, nullptr))
            return fail(Step::Failed, QString());
        Pending p(worker, conn, deadline, nullptr, values);
        const Step s = finish(p);
        // Cut after no answer came: the link is no longer told, but it was
        // not another's doing.
        if (s != Step::TimedOut && !stillOpen())
            return fail(Step::Failed, linkClosedText());
        if (s != Step::Done)
            return fail(s, p.error);
        name = cache.names.insert(sql, id); // after any handler's own insert
    }

    if (!PQsendQueryPrepared(conn, name->constData(), int(values.size()), params.data(), nullptr, nullptr, 0))
        return fail(Step::Failed, QString());
    Pending p(worker, conn, deadline, &out, values);
    return answered(p);
}

} // namespace hv::mainserver
