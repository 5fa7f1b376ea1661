#include "dialog/crc32.h"

#include <array>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define SKYLIFT_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace skylift {

namespace detail {

namespace {

// Slicing-by-16: sixteen tables let the loop fold 16 bytes per step instead of one.
constexpr int kSlices = 16;
using Tables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        t[0][i] = crc;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        for (int s = 1; s < kSlices; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
    return t;
}

constexpr Tables kTables = MakeTables();

inline std::uint32_t LoadLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::uint32_t Crc32Slicing(std::uint32_t crc, const unsigned char* p, std::uint32_t length) {
    while (length >= kSlices) {
        const std::uint32_t a = LoadLe32(p) ^ crc;
        const std::uint32_t b = LoadLe32(p + 4);
        const std::uint32_t c = LoadLe32(p + 8);
        const std::uint32_t d = LoadLe32(p + 12);
        crc = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^ kTables[13][(a >> 16) & 0xFF] ^
              kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^ kTables[10][(b >> 8) & 0xFF] ^
              kTables[9][(b >> 16) & 0xFF] ^ kTables[8][b >> 24] ^ kTables[7][c & 0xFF] ^
              kTables[6][(c >> 8) & 0xFF] ^ kTables[5][(c >> 16) & 0xFF] ^ kTables[4][c >> 24] ^
              kTables[3][d & 0xFF] ^ kTables[2][(d >> 8) & 0xFF] ^ kTables[1][(d >> 16) & 0xFF] ^
              kTables[0][d >> 24];
        p += kSlices;
        length -= kSlices;
    }
    while (length-- > 0) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

#ifdef SKYLIFT_CRC32_CLMUL

bool Crc32HasClmul() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}

#define SKYLIFT_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

SKYLIFT_CLMUL_TARGET inline __m128i Load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

SKYLIFT_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folds four 128-bit lanes at a time with carry-less multiplication, then reduces
// to 32 bits by Barrett reduction. The constants are x^k mod P for the reflected
// polynomial (k = 4*128+32, 4*128-32, 128+32, 128-32, 64) and floor(x^64 / P).
SKYLIFT_CLMUL_TARGET std::uint32_t Crc32Clmul(std::uint32_t crc, const unsigned char* p,
                                              std::uint32_t length) {
    if (length < 64) return Crc32Slicing(crc, p, length);
    const std::uint32_t blocks = length & ~15u;
    const std::uint32_t rest = length - blocks;
    length = blocks;

    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(p + 16);
    __m128i x3 = Load(p + 32);
    __m128i x4 = Load(p + 48);
    p += 64;
    length -= 64;

    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    while (length >= 64) {
        x1 = Fold(x1, k1k2, Load(p));
        x2 = Fold(x2, k1k2, Load(p + 16));
        x3 = Fold(x3, k1k2, Load(p + 32));
        x4 = Fold(x4, k1k2, Load(p + 48));
        p += 64;
        length -= 64;
    }

    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    while (length >= 16) {
        x1 = Fold(x1, k3k4, Load(p));
        p += 16;
        length -= 16;
    }

    // 128 to 64 bits, adding 32 zero bits to the stream.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
    // Barrett reduction, 64 to 32 bits.
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    crc = static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
    return Crc32Slicing(crc, p, rest);
}

#else

bool Crc32HasClmul() { return false; }
std::uint32_t Crc32Clmul(std::uint32_t crc, const unsigned char* p, std::uint32_t length) {
    return Crc32Slicing(crc, p, length);
}

#endif

}  // namespace detail

std::uint32_t Crc32(std::uint32_t length, const void* data) {
    const auto* p = static_cast<const unsigned char*>(data);
    const std::uint32_t state = detail::Crc32HasClmul()
                                    ? detail::Crc32Clmul(0xFFFFFFFFu, p, length)
                                    : detail::Crc32Slicing(0xFFFFFFFFu, p, length);
    return state ^ 0xFFFFFFFFu;
}

}  // namespace skylift
