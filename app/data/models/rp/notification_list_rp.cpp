/*
 * Maps the notification list reply and each of its items to and from JSON through field tables.
 * There is one table per record, built once on first use and shared by reading and writing, so a
 * key changed in a table changes both directions together. The list's reader clears the error flag
 * after reading, so a list it returns always has hasError false.
 */
#include "data/models/rp/notification_list_rp.h"

#include "data/models/rp/login_rp/record_fields.h"

namespace velmorant {

namespace {

using json::Field;
using json::Json;
using json::Presence;
using records::text;

const std::vector<Field<Notifications>> &listedNotificationFields()
{
    using N = Notifications;
    // A function-local static, built on the first call and returned by reference. Four fields go
    // through records::text, while is_read is a plain field with Presence::Always.
    static const std::vector<Field<N>> table{
        text("id", &N::id),
        text("title", &N::title),
        text("body", &N::body),
        text("created_at", &N::createdAt),
        json::field("is_read", &N::isRead, Presence::Always),
    };
    return table;
}

const std::vector<Field<NotificationListRp>> &listFields()
{
    static const std::vector<Field<NotificationListRp>> table{
        json::field("notifications", &NotificationListRp::notifications, Presence::WhenSet),
    };
    return table;
}

} // namespace

Notifications Notifications::fromJson(const Json &j)
{
    Notifications item;
    json::readFields(item, j, listedNotificationFields());
    return item;
}

Json Notifications::toJson() const
{
    return json::writeFields(*this, listedNotificationFields());
}

NotificationListRp NotificationListRp::fromJson(const Json &j)
{
    NotificationListRp rp;
    json::readFields(rp, j, listFields());
    // Set after the table is read, because this reply has no error field of its own that could
    // mark it failed.
    rp.hasError = false;
    return rp;
}

Json NotificationListRp::toJson() const
{
    return json::writeFields(*this, listFields());
}

} // namespace velmorant
