#include "naive_forward.h"

#include "far_ends.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace velmorant::standin {

namespace {

using Json = nlohmann::ordered_json;

// Decodes %XX escapes in URL user info: "a%40b" gives "a@b". A "%" not followed by two hex digits
// is kept as it is.
std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// "HOST:PORT" or "[V6]:PORT"; the port is `otherwise` when none is written.
bool splitHostPort(std::string_view text, int otherwise, std::string &host, int &port)
{
    port = otherwise;
    // The last colon is taken as the port separator only when it comes after any closing bracket.
    // So "[::1]" keeps port `otherwise` with host "::1", while "[::1]:8080" gives port 8080.
    const std::size_t close = text.rfind(']');
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        const std::string digits(text.substr(colon + 1));
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        port = std::atoi(digits.c_str());
        text = text.substr(0, colon);
    }
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    host = std::string(text);
    // A port left at 0 by `otherwise` fails here, so a listen address must write its port.
    return !host.empty() && port > 0 && port <= 65535;
}

std::optional<NaiveProxy> proxyOf(std::string_view text)
{
    NaiveProxy proxy;
    int otherwise = 0;
    if (text.starts_with("https://")) {
        proxy.tls = true;
        otherwise = 443;
        text.remove_prefix(8);
    } else if (text.starts_with("http://")) {
        otherwise = 80;
        text.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    // Everything from the first "/" on is dropped before the user info is split off at the last
    // "@".
    text = text.substr(0, text.find('/'));
    if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = text.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        proxy.user = percentDecoded(userInfo.substr(0, colon));
        proxy.password = colon == std::string_view::npos ? std::string() : percentDecoded(userInfo.substr(colon + 1));
        proxy.credentials = true;
        text.remove_prefix(at + 1);
    }
    if (!splitHostPort(text, otherwise, proxy.host, proxy.port))
        return std::nullopt;
    return proxy;
}

// Either end of a forwarded connection: a socket, over TLS when `ssl` is set.
struct Stream {
    int fd = -1;
    SSL *ssl = nullptr;

    // Bytes read, 0 at the end, -1 on failure, -2 when TLS had nothing for now.
    ssize_t readSome(char *buffer, std::size_t size) const
    {
        if (!ssl)
            return recv(fd, buffer, size, 0);
        const int got = SSL_read(ssl, buffer, static_cast<int>(size));
        if (got > 0)
            return got;
        // WANT_READ comes back when a record held no application data, because automatic retry is
        // cleared in overTls. Callers either read again or return to poll.
        const int error = SSL_get_error(ssl, got);
        if (error == SSL_ERROR_ZERO_RETURN)
            return 0;
        return error == SSL_ERROR_WANT_READ ? -2 : -1;
    }
    bool writeAll(const char *data, std::size_t size) const
    {
        while (size > 0) {
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE on the plain path. The TLS
            // path relies on SIGPIPE being ignored in the connection's child.
            const ssize_t put = ssl ? SSL_write(ssl, data, static_cast<int>(size)) : send(fd, data, size, MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            data += put;
            size -= static_cast<std::size_t>(put);
        }
        return true;
    }
    bool writeAll(std::string_view text) const { return writeAll(text.data(), text.size()); }
    bool readExactly(char *into, std::size_t count) const
    {
        while (count > 0) {
            const ssize_t got = readSome(into, count);
            // On the blocking socket the next SSL_read waits for data, so a -2 is simply retried.
            if (got == -2)
                continue;
            if (got <= 0)
                return false;
            into += got;
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }
    void endWriting() const
    {
        // TLS sends its close_notify. A plain socket is half-closed, so the peer sees the end
        // while this side can still read.
        if (ssl)
            SSL_shutdown(ssl);
        else
            shutdown(fd, SHUT_WR);
    }
    // Bytes already decrypted inside OpenSSL are invisible to poll on the socket, so the relay
    // must check this before it waits.
    bool pending() const { return ssl && SSL_pending(ssl) > 0; }
};

// Tries each resolved address in turn and returns the first connected socket. It returns -1 when
// resolution fails or every connect fails.
int connectTo(const Endpoint &where)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(where.host.c_str(), std::to_string(where.port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *each = found; each && fd < 0; each = each->ai_next) {
        fd = socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC, each->ai_protocol);
        if (fd >= 0 && connect(fd, each->ai_addr, each->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

SSL *overTls(int fd, const std::string &name)
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const char *folder = std::getenv("VELMORANT_STANDIN_DIR");
    const std::filesystem::path given =
        folder && *folder ? std::filesystem::path(folder) / "naive.ca" : std::filesystem::path();
    const bool trusted = !given.empty() && std::filesystem::exists(given)
                             ? SSL_CTX_load_verify_locations(context, given.c_str(), nullptr) == 1
                             : SSL_CTX_set_default_verify_paths(context) == 1;
    SSL *ssl = trusted ? SSL_new(context) : nullptr;
    SSL_CTX_free(context); // the connection holds its own reference
    if (!ssl)
        return nullptr;
    // Blocking socket: a record without application data (a session ticket)
    // returns to the poll instead of waiting for the next one.
    SSL_clear_mode(ssl, SSL_MODE_AUTO_RETRY);
    // SSL_set_tlsext_host_name, whose macro casts in C's way.
    if (SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char *>(name.c_str())) != 1
        || SSL_set1_host(ssl, name.c_str()) != 1 || SSL_set_fd(ssl, fd) != 1 || SSL_connect(ssl) != 1) {
        SSL_free(ssl);
        return nullptr;
    }
    return ssl;
}

// Basic credentials are the base64 of "user:password". EVP_EncodeBlock writes four characters for
// each three bytes plus a closing NUL (hence the +1) and returns the length without it, so "u:p"
// gives four characters.
std::string basic(const NaiveProxy &proxy)
{
    const std::string pair = proxy.user + ':' + proxy.password;
    std::string encoded(4 * ((pair.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()),
                        reinterpret_cast<const unsigned char *>(pair.data()), static_cast<int>(pair.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

// SOCKS5 replies: success, general failure, refused by the proxy, host unreachable, command not supported.
constexpr char kSucceeded = 0x00;
constexpr char kFailed = 0x01;
constexpr char kNotAllowed = 0x02;
constexpr char kUnreachable = 0x04;
constexpr char kUnsupported = 0x07;

void reply(const Stream &client, char code)
{
    const char answer[] = {0x05, code, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    client.writeAll(answer, sizeof answer);
}

// The SOCKS5 greeting and request; the target as "HOST:PORT" for CONNECT, or nothing.
std::optional<std::string> socksTarget(const Stream &client)
{
    char head[2];
    // Only SOCKS version 5 is read. The second byte is the number of method bytes that follow.
    if (!client.readExactly(head, 2) || head[0] != 0x05)
        return std::nullopt;
    std::string methods(static_cast<unsigned char>(head[1]), '\0');
    if (!client.readExactly(methods.data(), methods.size()))
        return std::nullopt;
    // Method 0 (no authentication) is required; otherwise 0xFF, meaning no acceptable method, is
    // sent and the connection ends.
    if (methods.find('\0') == std::string::npos) {
        client.writeAll(std::string_view("\x05\xff", 2));
        return std::nullopt;
    }
    char request[4];
    if (!client.writeAll(std::string_view("\x05\x00", 2)) || !client.readExactly(request, 4) || request[0] != 0x05)
        return std::nullopt;
    std::string host;
    // Type 1 is 4 address bytes and type 4 is 16. An IPv6 text is bracketed so "HOST:PORT" stays
    // splittable in the CONNECT line, as in "[2001:db8::1]:443".
    if (request[3] == 0x01 || request[3] == 0x04) {
        const bool v6 = request[3] == 0x04;
        unsigned char address[16];
        char text[INET6_ADDRSTRLEN];
        if (!client.readExactly(reinterpret_cast<char *>(address), v6 ? 16 : 4)
            || !inet_ntop(v6 ? AF_INET6 : AF_INET, address, text, sizeof text))
            return std::nullopt;
        host = v6 ? '[' + std::string(text) + ']' : std::string(text);
    } else if (request[3] == 0x03) {
        char length = 0;
        if (!client.readExactly(&length, 1))
            return std::nullopt;
        host.resize(static_cast<unsigned char>(length));
        if (!client.readExactly(host.data(), host.size()))
            return std::nullopt;
        // The name goes into the request line and a header: nothing that could end either.
        if (host.empty() || std::any_of(host.begin(), host.end(), [](char c) {
                return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
            }))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    unsigned char port[2];
    if (!client.readExactly(reinterpret_cast<char *>(port), 2))
        return std::nullopt;
    // The whole request is read before the command is checked, so the refusal follows a complete
    // request. Only CONNECT (1) is served.
    if (request[1] != 0x01) {
        reply(client, kUnsupported);
        return std::nullopt;
    }
    // The port arrives in network order: bytes 0x01 0xBB give 443.
    return host + ':' + std::to_string(port[0] << 8 | port[1]);
}

// Copies both ways until both ends have finished; each end's finish is passed on.
void relay(const Stream &client, const Stream &proxy)
{
    bool fromClient = true;
    bool fromProxy = true;
    char buffer[16384];
    while (fromClient || fromProxy) {
        pollfd watched[2] = {{client.fd, static_cast<short>(fromClient ? POLLIN : 0), 0},
                             {proxy.fd, static_cast<short>(fromProxy ? POLLIN : 0), 0}};
        // Buffered TLS bytes skip the poll, which could otherwise block while data waits. Poll
        // with no timeout waits until either end is readable, and an interrupted poll is retried.
        if (!(fromProxy && proxy.pending()) && poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A -2 from the proxy writes nothing and ends nothing, so the loop simply polls again.
        if (fromProxy && (proxy.pending() || watched[1].revents != 0)) {
            const ssize_t got = proxy.readSome(buffer, sizeof buffer);
            if (got == -1 || (got > 0 && !client.writeAll(buffer, static_cast<std::size_t>(got))))
                return;
            if (got == 0) {
                // Each direction stops on its own. The proxy's end half-closes toward the client,
                // and the client's end closes writing toward the proxy. Any read or write failure
                // ends the whole relay.
                fromProxy = false;
                client.endWriting();
            }
        }
        if (fromClient && watched[0].revents != 0) {
            const ssize_t got = client.readSome(buffer, sizeof buffer);
            if (got < 0 || (got > 0 && !proxy.writeAll(buffer, static_cast<std::size_t>(got))))
                return;
            if (got == 0) {
                fromClient = false;
                proxy.endWriting();
            }
        }
    }
}

// Each early return sends a SOCKS code for its stage: unreachable when the proxy cannot be
// dialled; general failure for TLS, write or head-read problems; not allowed when the proxy
// answers other than 200.
void forwardOne(int clientFd, const NaiveProxy &proxy)
{
    const Stream client{clientFd, nullptr};
    const std::optional<std::string> target = socksTarget(client);
    if (!target)
        return;
    // The socket goes where the far-ends map places the proxy, but TLS below checks the
    // certificate against the configured host name.
    Stream upstream{connectTo(farEndOf(proxy.host, proxy.port)), nullptr};
    if (upstream.fd < 0)
        return reply(client, kUnreachable);
    if (proxy.tls && !(upstream.ssl = overTls(upstream.fd, proxy.host)))
        return reply(client, kFailed);
    // Target "example.com:443" gives "CONNECT example.com:443 HTTP/1.1" with "Host:
    // example.com:443", then Proxy-Authorization when user info was given, then the blank line.
    std::string request = "CONNECT " + *target + " HTTP/1.1\r\nHost: " + *target + "\r\n";
    if (proxy.credentials)
        request += "Proxy-Authorization: Basic " + basic(proxy) + "\r\n";
    if (!upstream.writeAll(request + "\r\n"))
        return reply(client, kFailed);
    // The answer's head, and whatever of the tunnel came with it.
    std::string answer;
    std::size_t end = std::string::npos;
    char buffer[4096];
    // Reads until the blank line that ends the head, and gives up once 64 KiB have come without
    // it.
    while ((end = answer.find("\r\n\r\n")) == std::string::npos && answer.size() < 65536) {
        const ssize_t got = upstream.readSome(buffer, sizeof buffer);
        if (got == -2)
            continue;
        if (got <= 0)
            return reply(client, kFailed);
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (end == std::string::npos)
        return reply(client, kFailed);
    const std::size_t space = answer.find(' ');
    // The status is the three characters after the first space: "HTTP/1.1 200 Connection
    // established" passes, "HTTP/1.1 407 ..." gives not allowed.
    if (!answer.starts_with("HTTP/1.") || space == std::string::npos || answer.compare(space + 1, 3, "200") != 0)
        return reply(client, kNotAllowed);
    reply(client, kSucceeded);
    // Bytes after the head already belong to the tunnel, so they go to the client before relaying
    // starts.
    if (answer.size() > end + 4 && !client.writeAll(answer.data() + end + 4, answer.size() - end - 4))
        return;
    relay(client, upstream);
}

} // namespace

std::optional<std::string> openNaiveForwarder(const Json &config, NaiveForwarder &forwarder)
{
    const std::string listen = config.value("listen", Json()).is_string() ? config["listen"].get<std::string>() : "";
    std::string host;
    int port = 0;
    if (!listen.starts_with("socks://") || !splitHostPort(std::string_view(listen).substr(8), 0, host, port))
        return "listen is not socks://HOST:PORT";
    const std::string proxyText = config.value("proxy", Json()).is_string() ? config["proxy"].get<std::string>() : "";
    const std::optional<NaiveProxy> proxy = proxyText.find(',') == std::string::npos ? proxyOf(proxyText) : std::nullopt;
    if (!proxy)
        return "proxy is not one http:// or https:// proxy";
    forwarder.proxy = *proxy;

    sockaddr_storage at{};
    socklen_t size = 0;
    auto &four = reinterpret_cast<sockaddr_in &>(at);
    auto &six = reinterpret_cast<sockaddr_in6 &>(at);
    // sockaddr_storage holds either family; IPv4 text is tried first.
    if (inet_pton(AF_INET, host.c_str(), &four.sin_addr) == 1) {
        four.sin_family = AF_INET;
        four.sin_port = htons(static_cast<uint16_t>(port));
        size = sizeof four;
    } else if (inet_pton(AF_INET6, host.c_str(), &six.sin6_addr) == 1) {
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(static_cast<uint16_t>(port));
        size = sizeof six;
    } else {
        return "listen names no address";
    }
    const int fd = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || bind(fd, reinterpret_cast<sockaddr *>(&at), size) != 0 || ::listen(fd, 64) != 0) {
        const std::string why = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return "cannot listen on " + listen.substr(8) + ": " + why;
    }
    forwarder.listener = fd;
    return std::nullopt;
}

void serveNaiveForwarder(const NaiveForwarder &forwarder)
{
    std::signal(SIGCHLD, SIG_IGN); // the connections' children are reaped by the system
    // The parent's pid is recorded before fork, so the child can tell whether it has already been
    // reparented.
    const pid_t self = getpid();
    for (;;) {
        const int client = accept4(forwarder.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0 && (errno == EINTR || errno == ECONNABORTED))
            continue;
        if (client < 0)
            _exit(1); // the program sees the plug-in end
        const pid_t child = fork();
        if (child == 0) {
            // Ends with the stand-in, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal applies only from the prctl call on. If the parent died between
            // fork and that call, the child has a different parent by now and leaves.
            if (getppid() != self)
                _exit(0);
            // Ignoring SIGPIPE makes an SSL_write to a closed peer fail instead of killing the
            // child.
            std::signal(SIGPIPE, SIG_IGN);
            // The child closes its copy of the listener, so only the parent keeps accepting.
            close(forwarder.listener);
            forwardOne(client, forwarder.proxy);
            _exit(0);
        }
        // The parent drops its copy of the connection; the child's copy keeps it open.
        close(client);
    }
}

} // namespace velmorant::standin
