#pragma once
// Loopback HTTP and HTTPS servers for the network tests, with a certificate made at run time.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/net.hpp"

namespace net_test {

/// A self-signed certificate for 127.0.0.1 and localhost, and its key.
struct TestCert {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    std::filesystem::path bundle;  // the certificate as a PEM file, to trust it

    TestCert() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        if (!key || !cert) throw std::runtime_error("key generation failed");
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        add_ext(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_ext(NID_basic_constraints, "critical,CA:TRUE");
        add_ext(NID_key_usage, "critical,digitalSignature,keyCertSign");
        if (!X509_sign(cert, key, EVP_sha256())) throw std::runtime_error("signing failed");

        bundle =
            std::filesystem::temp_directory_path() / ("mota-test-ca-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pem");
        std::FILE* f = std::fopen(bundle.c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write the bundle");
        PEM_write_X509(f, cert);
        std::fclose(f);
    }
    ~TestCert() {
        X509_free(cert);
        EVP_PKEY_free(key);
        std::error_code ec;
        std::filesystem::remove(bundle, ec);
    }
    TestCert(const TestCert&) = delete;
    TestCert& operator=(const TestCert&) = delete;

private:
    void add_ext(int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext) throw std::runtime_error("bad extension");
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
};

/// The one certificate of a test run (key generation is the slow part).
inline TestCert& cert() {
    static TestCert c;
    return c;
}

/// Lets handlers hold a response back until the test ends, without sleeping.
class Gate {
public:
    void wait(std::chrono::milliseconds at_most = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, at_most, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

/// A server on 127.0.0.1 and a free port, running until destroyed.
class Server {
public:
    explicit Server(bool tls) : tls_(tls) {
        if (tls)
            server_ = std::make_unique<httplib::SSLServer>(cert().cert, cert().key);
        else
            server_ = std::make_unique<httplib::Server>();
        server_->set_keep_alive_max_count(1);
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        for (int i = 0; i < 500 && !server_->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        gate.open();
        server_->stop();
        thread_.join();
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    httplib::Server& http() { return *server_; }
    std::string base() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    Gate gate;

private:
    bool tls_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

/// A configuration aimed at a server, with small time-outs and recorded pauses.
struct TestConfig {
    std::vector<long long> pauses;
    net::Config config;

    explicit TestConfig(const Server& server, bool trust = true) {
        config.lotw_base = server.base();
        config.qrz_base = server.base();
        if (trust) config.ca_bundle = cert().bundle;
        config.connect_timeout = std::chrono::milliseconds(2000);
        config.total_timeout = std::chrono::milliseconds(3000);
        config.sleep = [this](std::chrono::seconds s) { pauses.push_back(s.count()); };
        config.photo_public_only = false;  // the photos come from loopback servers
    }
    TestConfig(const TestConfig&) = delete;  // the sleep refers to this object
    TestConfig& operator=(const TestConfig&) = delete;
};

}  // namespace net_test
