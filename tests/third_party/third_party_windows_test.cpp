// The static Windows builds of the third-party libraries, called the way the back end uses
// them: libcurl's features, a round trip through each compressor, ICU's case mapping and
// host-name conversion with the data linked into the program.
// curl.h first: it brings winsock2.h, which must come before the windows.h of bzlib.h.
#include <curl/curl.h>
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <unicode/ucasemap.h>
#include <unicode/uidna.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Reads what the linked libcurl reports about itself, with no transfer. The feature bits tell what
// was compiled in, and the version strings are null for a library that is absent, hence the null
// checks before they are read.
TEST(ThirdPartyCurl, UsesSchannelAndDecodesGzipBrotliAndZstd) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_NE(std::string_view(info->ssl_version).find("Schannel"), std::string_view::npos)
      << info->ssl_version;
  EXPECT_NE(info->features & CURL_VERSION_SSL, 0);
  ASSERT_NE(info->libz_version, nullptr);
  // Compares curl's zlib with the one this program calls directly, so a second copy of another
  // version would show up here.
  EXPECT_STREQ(info->libz_version, zlibVersion());
  EXPECT_NE(info->features & CURL_VERSION_LIBZ, 0);
  EXPECT_NE(info->features & CURL_VERSION_BROTLI, 0);
  EXPECT_NE(info->brotli_version, nullptr);
  EXPECT_NE(info->features & CURL_VERSION_ZSTD, 0);
  EXPECT_NE(info->zstd_version, nullptr);
  // This bit has to be clear. Without it curl does not convert international host names itself, so
  // they must reach it in ASCII form, such as the ICU conversion tested below produces.
  EXPECT_EQ(info->features & CURL_VERSION_IDN, 0) << "built without an IDN library";
}

// Works on handles only and opens no connection. Global setup comes before the handles and global
// cleanup after them, as libcurl requires.
TEST(ThirdPartyCurl, StartsAndParsesAnHttpsAddress) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  CURLU* url = curl_url();
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(curl_url_set(url, CURLUPART_URL, "https://mirror.qhv-cn.example:8443/a/b?c=1", 0), CURLUE_OK);
  char* host = nullptr;
  // The host comes back without scheme and port: ":8443" is a part of its own. The string belongs
  // to the caller and is released with curl_free, not free.
  ASSERT_EQ(curl_url_get(url, CURLUPART_HOST, &host, 0), CURLUE_OK);
  EXPECT_STREQ(host, "mirror.qhv-cn.example");
  curl_free(host);
  curl_url_cleanup(url);
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  // curl refuses the list if it names a protocol that was not built in, so CURLE_OK also shows
  // that both http and https are there.
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""), CURLE_OK);
  curl_easy_cleanup(easy);
  curl_global_cleanup();
}

// One compressor as a pair of calls with a common shape. Both answer nullopt when the library
// reports an error. `decompress` is given the original length, since it unpacks in one call into a
// buffer of that size.
struct Codec {
  const char* name;
  std::function<std::optional<Bytes>(const Bytes&)> compress;
  std::function<std::optional<Bytes>(const Bytes&, std::size_t)> decompress;
};

std::optional<Bytes> zlib_compress(const Bytes& in) {
  Bytes out(compressBound(static_cast<uLong>(in.size())));
  // Capacity going in, bytes written coming out; the resize then drops the unused rest. The bzip2
  // pair uses `n` the same way.
  uLongf n = static_cast<uLongf>(out.size());
  if (compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), 9) != Z_OK) return std::nullopt;
  out.resize(n);
  return out;
}
// `size` must be at least the original length: uncompress fails when the output does not fit, and
// also when the input ends early.
std::optional<Bytes> zlib_decompress(const Bytes& in, std::size_t size) {
  Bytes out(size);
  uLongf n = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &n, in.data(), static_cast<uLong>(in.size())) != Z_OK) return std::nullopt;
  out.resize(n);
  return out;
}

std::optional<Bytes> bzip2_compress(const Bytes& in) {
  Bytes out(in.size() + in.size() / 100 + 600);
  auto n = static_cast<unsigned>(out.size());
  // Block size 9 is the largest, 900 kB, so the whole test input fits in one block.
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                               const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                               static_cast<unsigned>(in.size()), 9, 0, 0) != BZ_OK)
    return std::nullopt;
  out.resize(n);
  return out;
}
// The two zeros choose the faster algorithm over the one that saves memory, and no messages.
std::optional<Bytes> bzip2_decompress(const Bytes& in, std::size_t size) {
  Bytes out(size);
  auto n = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                 const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                 static_cast<unsigned>(in.size()), 0, 0) != BZ_OK)
    return std::nullopt;
  out.resize(n);
  return out;
}

std::optional<Bytes> xz_compress(const Bytes& in) {
  Bytes out(lzma_stream_buffer_bound(in.size()));
  std::size_t n = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &n,
                              out.size()) != LZMA_OK)
    return std::nullopt;
  out.resize(n);
  return out;
}
std::optional<Bytes> xz_decompress(const Bytes& in, std::size_t size) {
  Bytes out(size);
  // The largest value means no memory limit in practice. It is passed by address because the
  // decoder writes back the amount it needs when a limit is too low.
  std::uint64_t limit = UINT64_MAX;
  // Both positions are advanced by the decoder and must start at 0; `out_pos` ends as the unpacked
  // length.
  std::size_t in_pos = 0;
  std::size_t out_pos = 0;
  if (lzma_stream_buffer_decode(&limit, 0, nullptr, in.data(), &in_pos, in.size(), out.data(), &out_pos,
                                out.size()) != LZMA_OK)
    return std::nullopt;
  out.resize(out_pos);
  return out;
}

std::optional<Bytes> zstd_compress(const Bytes& in) {
  Bytes out(ZSTD_compressBound(in.size()));
  const std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 19);
  if (ZSTD_isError(n)) return std::nullopt;
  out.resize(n);
  return out;
}
std::optional<Bytes> zstd_decompress(const Bytes& in, std::size_t size) {
  Bytes out(size);
  // The result is either a length or an error code in the same type, so it is tested before it is
  // used as a size.
  const std::size_t n = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
  if (ZSTD_isError(n)) return std::nullopt;
  out.resize(n);
  return out;
}

// GoogleTest finds this through the namespace of Codec, so the two must stay together. Failures
// then show the codec's name instead of the raw bytes of the struct.
void PrintTo(const Codec& codec, std::ostream* out) { *out << codec.name; }

class ThirdPartyCompression : public testing::TestWithParam<Codec> {};

// Packs and unpacks the same text with each codec, then tries again with half of the packed bytes.
TEST_P(ThirdPartyCompression, RoundTripRestoresTheBytes) {
  // Repetitive text with a changing counter: compressible, but not a single run.
  Bytes data;
  // The file numbers jump about: 0, 7919, 15838, and at i = 13 102947 wraps to 2944. They do not
  // repeat within 100003 lines, and 256 KiB needs fewer than 9000, which also keeps the product
  // well within int.
  for (int i = 0; data.size() < 256 * 1024; ++i) {
    const std::string line = "QHV Library/channel/file_" + std::to_string(i * 7919 % 100003) + ".pak\n";
    data.insert(data.end(), line.begin(), line.end());
  }
  const Codec& codec = GetParam();
  const std::optional<Bytes> packed = codec.compress(data);
  ASSERT_TRUE(packed.has_value()) << codec.name;
  // Fails for a codec that merely stores its input, which a round trip alone would not reveal.
  EXPECT_LT(packed->size(), data.size() / 2) << codec.name;
  const std::optional<Bytes> unpacked = codec.decompress(*packed, data.size());
  ASSERT_TRUE(unpacked.has_value()) << codec.name;
  EXPECT_EQ(*unpacked, data) << codec.name;

  Bytes damaged = *packed;
  // Cutting the stream may give an error or shorter output, depending on the library. Only success
  // with the complete original bytes is ruled out.
  damaged.resize(damaged.size() / 2);
  const std::optional<Bytes> truncated = codec.decompress(damaged, data.size());
  EXPECT_TRUE(!truncated.has_value() || *truncated != data) << codec.name;
}

// The last argument turns the codec's name into the test's suffix, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, ThirdPartyCompression,
                         testing::Values(Codec{"zlib", zlib_compress, zlib_decompress},
                                         Codec{"bzip2", bzip2_compress, bzip2_decompress},
                                         Codec{"xz", xz_compress, xz_decompress},
                                         Codec{"zstd", zstd_compress, zstd_decompress}),
                         [](const testing::TestParamInfo<Codec>& p) { return std::string(p.param.name); });

TEST(ThirdPartyIcu, UpperCasesWithTheFullMapping) {
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  struct Case {
    std::string_view in;
    std::string_view upper;
  };
  // Cases a mapping of single characters cannot do: "ß" becomes "SS" and the one-character
  // ligature "fi" becomes "FI". The Greek word keeps its accent, and the Chinese characters have
  // no case and pass unchanged. The literal is split before "e" because "e" is a hex digit and
  // would be read into the escape.
  for (const Case& c : {Case{"stra\xc3\x9f" "e", "STRASSE"}, Case{"\xef\xac\x81le", "FILE"},
                        Case{"\xce\xac\xce\xbb\xcf\x86\xce\xb1", "\xce\x86\xce\x9b\xce\xa6\xce\x91"},
                        Case{"\xe5\x90\xaf\xe5\x8a\xa8\xe5\x99\xa8 qhv", "\xe5\x90\xaf\xe5\x8a\xa8\xe5\x99\xa8 QHV"}}) {
    char out[64];
    // ICU calls do nothing when handed a failed status, so each round starts from a cleared one.
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToUpper(map, out, sizeof out, c.in.data(), static_cast<int32_t>(c.in.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // Compares by the returned length and does not rely on a terminating zero.
    EXPECT_EQ(std::string_view(out, static_cast<std::size_t>(n)), c.upper);
  }
  ucasemap_close(map);
}

// Converts UTF-8 host names to the ASCII form used in DNS. Labels with other letters get the
// "xn--" prefix, while ".example" passes unchanged; the capital "B" is also lowered on the way.
TEST(ThirdPartyIcu, ConvertsHostNamesWithNontransitionalUts46) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  struct Case {
    std::string_view in;
    std::string_view ascii;
  };
  // "ß" stays a letter of its own (non-transitional); full-width letters map to ASCII.
  for (const Case& c : {Case{"B\xc3\xbc" "cher.example", "xn--bcher-kva.example"},
                        Case{"fa\xc3\x9f.example", "xn--fa-hia.example"},
                        Case{"\xe9\x95\x9c\xe5\x83\x8f.example", "xn--o1q148n.example"},
                        Case{"\xef\xbc\xb1\xef\xbc\xa8\xef\xbc\xb6.example", "qhv.example"}}) {
    char out[128];
    // The initializer sets the size field by which ICU recognizes the struct, so it must not be
    // left out.
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const int32_t n = uidna_nameToASCII_UTF8(idna, c.in.data(), static_cast<int32_t>(c.in.size()), out,
                                             sizeof out, &info, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // Problems with the name itself are reported here and not in `status`, so a successful call
    // alone does not mean that the name was valid.
    EXPECT_EQ(info.errors, 0u) << c.in;
    EXPECT_EQ(std::string_view(out, static_cast<std::size_t>(n)), c.ascii);
  }
  uidna_close(idna);
}

}  // namespace
