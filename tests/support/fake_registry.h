#pragma once
// An in-memory settings store with the registry's error codes.

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tool/registry_api.h"

namespace skylift::test {

// The key the product keeps its settings under, written out so that a wrong
// constant in the product shows.
inline constexpr char kProductKey[] = "Software\\Telvora\\R5300X";
// The value the logger's address is kept in.
inline constexpr char kAddressValue[] = "K204BTMacAddress";

class FakeRegistry : public RegistryApi {
  public:
    struct Value {
        std::uint32_t type = kRegSz;
        std::vector<std::uint8_t> data;
    };

    // Stores a string value with its terminator, as the real store would.
    void PutString(const std::string& key, const std::string& name, const std::string& text) {
        std::lock_guard lock(m_mutex);
        Value v;
        v.data.assign(text.begin(), text.end());
        v.data.push_back(0);
        m_keys[key][name] = v;
    }
    void PutValue(const std::string& key, const std::string& name, Value value) {
        std::lock_guard lock(m_mutex);
        m_keys[key][name] = std::move(value);
    }
    bool HasKey(const std::string& key) const {
        std::lock_guard lock(m_mutex);
        return m_keys.count(key) != 0;
    }
    std::optional<Value> Get(const std::string& key, const std::string& name) const {
        std::lock_guard lock(m_mutex);
        auto k = m_keys.find(key);
        if (k == m_keys.end()) return std::nullopt;
        auto v = k->second.find(name);
        if (v == k->second.end()) return std::nullopt;
        return v->second;
    }
    // Text of a string value without its terminator.
    std::optional<std::string> GetString(const std::string& key, const std::string& name) const {
        auto v = Get(key, name);
        if (!v) return std::nullopt;
        std::string s(v->data.begin(), v->data.end());
        if (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
    // Every operation fails with this code from now on (0: none fails).
    void FailWith(long code) {
        std::lock_guard lock(m_mutex);
        m_failure = code;
    }
    int Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int OpenKeys() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_open.size());
    }

    long OpenKey(RegKey root, const std::string& path, RegKey* key) override {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        if (m_failure) return m_failure;
        if (root != kHkeyCurrentUser || !m_keys.count(path)) return kErrorFileNotFound;
        *key = m_next++;
        m_open[*key] = path;
        return kErrorSuccess;
    }
    long QueryValue(RegKey key, const std::string& name, std::uint32_t* type, std::uint8_t* data,
                    std::uint32_t* size) override {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        if (m_failure) return m_failure;
        auto k = m_open.find(key);
        if (k == m_open.end()) return 6;  // ERROR_INVALID_HANDLE
        auto& values = m_keys[k->second];
        auto v = values.find(name);
        if (v == values.end()) return kErrorFileNotFound;
        if (type) *type = v->second.type;
        const auto n = static_cast<std::uint32_t>(v->second.data.size());
        if (n > *size) {
            *size = n;
            return kErrorMoreData;
        }
        std::copy(v->second.data.begin(), v->second.data.end(), data);
        *size = n;
        return kErrorSuccess;
    }
    long CreateKey(RegKey root, const std::string& path, RegKey* key) override {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        if (m_failure) return m_failure;
        if (root != kHkeyCurrentUser) return kErrorAccessDenied;
        m_keys[path];
        *key = m_next++;
        m_open[*key] = path;
        return kErrorSuccess;
    }
    long SetValue(RegKey key, const std::string& name, std::uint32_t type, const std::uint8_t* data,
                  std::uint32_t size) override {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        if (m_failure) return m_failure;
        auto k = m_open.find(key);
        if (k == m_open.end()) return 6;
        Value v;
        v.type = type;
        v.data.assign(data, data + size);
        m_keys[k->second][name] = v;
        return kErrorSuccess;
    }
    long CloseKey(RegKey key) override {
        std::lock_guard lock(m_mutex);
        return m_open.erase(key) ? kErrorSuccess : 6;
    }
    void SetLastError(std::uint32_t code) override { t_lastError = code; }
    std::uint32_t GetLastError() const override { return t_lastError; }

  private:
    static inline thread_local std::uint32_t t_lastError = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, std::map<std::string, Value>> m_keys;
    std::map<RegKey, std::string> m_open;
    RegKey m_next = 0x1000;
    long m_failure = 0;
    int m_calls = 0;
};

}  // namespace skylift::test
