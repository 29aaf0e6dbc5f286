# Deployment values. None names a real host: empty means "not configured" and the
# feature that needs the value says so. Packagers set them at configure time.
set(LUMIVO_ACCOUNT_SERVER "" CACHE STRING "Base address of the account server (https://...)")
set(LUMIVO_WEB_SITE "" CACHE STRING "Base address of the product web site (update notice, downloads)")
set(LUMIVO_WEB_ACCOUNT_DOMAIN "" CACHE STRING "Domain of the web account shown to the user when linking")
set(LUMIVO_UPDATE_KEY_ID "" CACHE STRING "Key id (16 lower-case hex digits) of the key that signs the update notice")
set(LUMIVO_UPDATE_PUBLIC_KEY "" CACHE STRING "Base64 Ed25519 public key that signs the update notice")
set(LUMIVO_DNS_ENDPOINT "" CACHE STRING "Host name looked up by the network status check")
set(LUMIVO_TRACE_ENDPOINT "" CACHE STRING "Connectivity trace address used by the network status check")
set(LUMIVO_MENU_TILE_IMAGES "" CACHE STRING "Background pictures of the classic menu's five tiles (addresses in tile order, separated by semicolons)")
