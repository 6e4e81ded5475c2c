#include "platform/cocoa/load_errors.hpp"

namespace korvel::cocoa {

std::optional<platform::LoadFailure::Kind> load_failure_kind(std::string_view domain, long code) {
  using Kind = platform::LoadFailure::Kind;
  if (domain == "NSURLErrorDomain") {
    switch (code) {
      case -999:  // NSURLErrorCancelled
        return std::nullopt;
      case -1001:  // NSURLErrorTimedOut
      case -1003:  // NSURLErrorCannotFindHost
      case -1004:  // NSURLErrorCannotConnectToHost
      case -1005:  // NSURLErrorNetworkConnectionLost
      case -1006:  // NSURLErrorDNSLookupFailed
      case -1009:  // NSURLErrorNotConnectedToInternet
      case -1018:  // NSURLErrorInternationalRoamingOff
      case -1019:  // NSURLErrorCallIsActive
      case -1020:  // NSURLErrorDataNotAllowed
      case -1200:  // NSURLErrorSecureConnectionFailed: the handshake, not the certificate
        return Kind::Network;
      case -1201:  // NSURLErrorServerCertificateHasBadDate
      case -1202:  // NSURLErrorServerCertificateUntrusted
      case -1203:  // NSURLErrorServerCertificateHasUnknownRoot
      case -1204:  // NSURLErrorServerCertificateNotYetValid
      case -1205:  // NSURLErrorClientCertificateRejected
      case -1206:  // NSURLErrorClientCertificateRequired
        return Kind::Certificate;
      default: return Kind::Other;
    }
  }
  // WebKitErrorFrameLoadInterruptedByPolicyChange: another navigation took over.
  if (domain == "WebKitErrorDomain" && code == 102) return std::nullopt;
  return Kind::Other;
}

platform::LoadFailure::Cause load_failure_cause(std::string_view domain, long code) {
  using Cause = platform::LoadFailure::Cause;
  if (domain != "NSURLErrorDomain") return Cause::Unknown;
  switch (code) {
    case -1001: return Cause::TimedOut;
    case -1003:
    case -1006: return Cause::HostNotFound;
    case -1004: return Cause::Refused;
    case -1005: return Cause::Reset;
    case -1009:
    case -1018:
    case -1020: return Cause::Offline;
    case -1200: return Cause::Tls;
    default: return Cause::Unknown;
  }
}

}  // namespace korvel::cocoa
