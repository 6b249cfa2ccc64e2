/*
 * Publishes an SQLite service that hands out integer handles, each tied to a Qt connection named
 * after it. Opening adds and opens the connection, execute prepares, binds and runs statements on
 * it and copies the rows out as field-name maps, and close or the destructor closes and removes
 * it. A failed open returns -1.
 */
#include "database_plugin.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <map>

namespace velmorant::host {

namespace {

class Database : public embedder::DatabaseService {
public:
    // Closes and removes every connection still open when the service goes away.
    ~Database() override
    {
        for (const auto &[handle, name] : m_connections) {
            {
                QSqlDatabase::database(name, false).close();
            }
            QSqlDatabase::removeDatabase(name);
        }
    }

    int openDatabase(const QString &path, QString *errorText) override
    {
        // The counter moves even when the open fails, so a handle number is never reused; the
        // first open gives handle 1 and the connection name velmorant-db-1.
        const int handle = ++m_next;
        const QString name = QStringLiteral("velmorant-db-%1").arg(handle);
        // Creates the parent folder so that SQLite can create the file there.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            if (errorText)
                *errorText = db.lastError().text();
            // Drops this copy of the connection first so that removeDatabase finds it unused.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return -1;
        }
        m_connections[handle] = name;
        return handle;
    }

    void closeDatabase(int handle) override
    {
        auto it = m_connections.find(handle);
        // An unknown handle is ignored, so closing twice does nothing.
        if (it == m_connections.end())
            return;
        {
            QSqlDatabase::database(it->second, false).close();
        }
        QSqlDatabase::removeDatabase(it->second);
        m_connections.erase(it);
    }

    // Arguments are bound, never spliced into the statement.
    bool execute(int handle, const QString &sql, const QVariantList &arguments, QList<embedder::SqlRow> *rows,
                 QString *errorText) override
    {
        auto it = m_connections.find(handle);
        if (it == m_connections.end()) {
            if (errorText)
                *errorText = QStringLiteral("database is not open");
            return false;
        }
        // Passing false fetches the connection without trying to open it again.
        QSqlQuery query(QSqlDatabase::database(it->second, false));
        if (!query.prepare(sql)) {
            if (errorText)
                *errorText = query.lastError().text();
            return false;
        }
        for (const QVariant &argument : arguments)
            query.addBindValue(argument);
        if (!query.exec()) {
            if (errorText)
                *errorText = query.lastError().text();
            return false;
        }
        // Rows are optional; with none asked for, the statement still runs and only success is
        // reported.
        if (rows) {
            // Any earlier contents of the list are replaced, not added to.
            rows->clear();
            while (query.next()) {
                const QSqlRecord record = query.record();
                embedder::SqlRow row;
                for (int i = 0; i < record.count(); ++i)
                    row.insert(record.fieldName(i), record.value(i));
                rows->append(row);
            }
        }
        return true;
    }

private:
    std::map<int, QString> m_connections;
    int m_next = 0;
};

} // namespace

void DatabasePlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<Database>());
}

} // namespace velmorant::host
