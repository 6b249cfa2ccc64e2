/*
 * Key tables of the three user records, each a function-local static built on first use and
 * returned by reference. They differ in whether the login key is "username" or "name", and in
 * whether "uuid" and "flow" stand in for "password".
 */
#include "core/plugin_port/sing_box/shared/shared_inbound/inbound_users.h"

namespace velmorant::singbox {

using json::field;

const std::vector<Field<UsernamePasswordUser>> &UsernamePasswordUser::table()
{
    using U = UsernamePasswordUser;
    static const std::vector<Field<U>> t{field("username", &U::username), field("password", &U::password)};
    return t;
}

const std::vector<Field<NamePasswordUser>> &NamePasswordUser::table()
{
    using U = NamePasswordUser;
    static const std::vector<Field<U>> t{field("name", &U::name), field("password", &U::password)};
    return t;
}

const std::vector<Field<NameUuidFlowUser>> &NameUuidFlowUser::table()
{
    using U = NameUuidFlowUser;
    static const std::vector<Field<U>> t{field("name", &U::name), field("uuid", &U::uuid), field("flow", &U::flow)};
    return t;
}

} // namespace velmorant::singbox
