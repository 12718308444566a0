// The exception classes of the connection and message layers. Every one derives
// from ELwException (a std::runtime_error carrying the message text); the
// application's error handler tells them apart by type.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lw {

class ELwException : public std::runtime_error {
public:
    explicit ELwException(const std::string& message) : std::runtime_error(message) {}
};

// Errors that the error handler treats as expected (a server close).
class ELwSilentException : public ELwException {
public:
    using ELwException::ELwException;
};

class ELwTCPConnectionError : public ELwException {
public:
    using ELwException::ELwException;
};

// The server refused a command; ReplyCode is the reply's numeric code.
class ELwProtocolReplyError : public ELwException {
public:
    ELwProtocolReplyError(int replyCode, const std::string& message) : ELwException(message), FReplyCode(replyCode) {}
    [[nodiscard]] int ReplyCode() const noexcept { return FReplyCode; }

private:
    int FReplyCode;
};

// A socket call failed; ErrorCode is the socket error number (10061 for a refused connection, ...).
class ELwSocketError : public ELwException {
public:
    ELwSocketError(int errorCode, const std::string& message) : ELwException(message), FErrorCode(errorCode) {}
    [[nodiscard]] int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

class ELwConnClosedGracefully : public ELwSilentException {
public:
    ELwConnClosedGracefully() : ELwSilentException("Connection Closed Gracefully.") {}
};

class ELwNotConnected : public ELwTCPConnectionError {
public:
    ELwNotConnected() : ELwTCPConnectionError("Not Connected") {}
};

class ELwReadTimeout : public ELwException {
public:
    ELwReadTimeout() : ELwException("Read Timeout") {}
};

class ELwReadLnMaxLineLengthExceeded : public ELwException {
public:
    ELwReadLnMaxLineLengthExceeded() : ELwException("Max line length exceeded.") {}
};

class ELwAlreadyConnected : public ELwException {
public:
    ELwAlreadyConnected() : ELwException("Already connected.") {}
};

class ELwConnectTimeout : public ELwException {
public:
    ELwConnectTimeout() : ELwException("Connect timed out.") {}
};

// Carries the message of the socket error that ended a timed connect.
class ELwConnectException : public ELwException {
public:
    using ELwException::ELwException;
};

class ELwObjectTypeNotSupported : public ELwTCPConnectionError {
public:
    ELwObjectTypeNotSupported() : ELwTCPConnectionError("Object type not supported.") {}
};

class ELwClosedSocket : public ELwException {
public:
    ELwClosedSocket() : ELwException("Disconnected.") {}
};

// A TLS handshake or record failed, or TLS could not be started; the text says why.
class ELwTLSError : public ELwException {
public:
    using ELwException::ELwException;
};

// What a user needs to judge a server certificate. Times are "YYYY-MM-DD HH:MM:SS UTC";
// Fingerprint is the SHA-256 digest of the certificate as colon-separated hex pairs.
struct TLwCertificateInfo {
    std::string Subject;
    std::string Issuer;
    std::string NotBefore;
    std::string NotAfter;
    std::string Fingerprint;
};

// The server's certificate could not be verified and is not the one trusted for
// the account. Reasons holds one plain sentence per problem (expired, wrong host, ...).
class ELwCertificateError : public ELwTLSError {
public:
    ELwCertificateError(const std::string& message, std::vector<std::string> reasons, TLwCertificateInfo certificate)
        : ELwTLSError(message), FReasons(std::move(reasons)), FCertificate(std::move(certificate))
    {
    }
    [[nodiscard]] const std::vector<std::string>& Reasons() const noexcept { return FReasons; }
    [[nodiscard]] const TLwCertificateInfo& Certificate() const noexcept { return FCertificate; }

private:
    std::vector<std::string> FReasons;
    TLwCertificateInfo FCertificate;
};

// "@ Outside address" and other address-parsing failures.
class ELwEmailParseError : public ELwException {
public:
    using ELwException::ELwException;
};

// Errors of the message model and writer.
class ELwMessageException : public ELwException {
public:
    using ELwException::ELwException;
};

// Creating a message part of the base class itself. TLwMessagePart's constructor
// is protected, so the compiler already refuses it; the class keeps the model's text.
class ELwCanNotCreateMessagePart : public ELwMessageException {
public:
    ELwCanNotCreateMessagePart() : ELwMessageException("TLwMessagePart can not be created.  Use descendant classes. ")
    {
    }
};

// The platform could not tell the local time zone.
class ELwFailedToRetreiveTimeZoneInfo : public ELwException {
public:
    ELwFailedToRetreiveTimeZoneInfo() : ELwException("Failed attempting to retrieve time zone information.") {}
};

}  // namespace lw
