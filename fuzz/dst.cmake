# Fuzz target of the key toolkit. Seeds: fuzz/corpus/fuzz_dnskey/, DNS KEY
# data of generated RSA, DSA and HMAC-MD5 keys.
nsw_fuzz_target(fuzz_dnskey SOURCES dst/fuzz_dnskey.cpp DEPS nsw_dst)
# Seeds: fuzz/corpus/fuzz_key_file/, the files of generated keys.
nsw_fuzz_target(fuzz_key_file SOURCES dst/fuzz_key_file.cpp DEPS nsw_dst)
# Seeds: fuzz/corpus/fuzz_tsig/, messages signed with the target's keys at
# its fixed time, and malformed variants of them.
nsw_fuzz_target(fuzz_tsig SOURCES dst/fuzz_tsig.cpp DEPS nsw_dst)
