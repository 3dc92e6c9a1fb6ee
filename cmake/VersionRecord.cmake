# zolt_embed_version_record(<target> [FILE_VERSION a.b.c.d])
# Embeds the executable's version record (resource type 16, identifier 1) into <target>.
# Placeholder until the record generator lands.
function(zolt_embed_version_record target)
endfunction()
