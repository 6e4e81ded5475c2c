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

}  // namespace korvel::cocoa
