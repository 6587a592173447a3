# Start-up and title settings: the maker's promotion page with the game's id on it, the game's store
# page and the maker's app list. The defaults point nowhere real.
set(BOXVAULT_PROMOTION_URL "https://promotion.boxvault.example/app" CACHE STRING
  "Promotion page shown by the title (no query; the logo adds ?app_id=)")
set(BOXVAULT_PRODUCT_ID "83" CACHE STRING "The game's numeric id on the promotion page")
set(BOXVAULT_STORE_URL "https://store.boxvault.example/app/boxvault" CACHE STRING "The game's store page")
set(BOXVAULT_APP_LIST_URL "https://apps.boxvault.example/" CACHE STRING "The maker's page of other apps")
foreach(_bv_url PROMOTION_URL STORE_URL APP_LIST_URL)
  if(NOT BOXVAULT_${_bv_url} MATCHES "^https?://[^ \"?]+$")
    message(FATAL_ERROR "BOXVAULT_${_bv_url} must be an http(s) address without spaces, quotes or query")
  endif()
endforeach()
if(NOT BOXVAULT_PRODUCT_ID MATCHES "^[0-9]+$")
  message(FATAL_ERROR "BOXVAULT_PRODUCT_ID must be decimal digits")
endif()
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/ShellConfig.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  BOXVAULT_PROMOTION_URL="${BOXVAULT_PROMOTION_URL}"
  BOXVAULT_PRODUCT_ID=${BOXVAULT_PRODUCT_ID}
  BOXVAULT_STORE_URL="${BOXVAULT_STORE_URL}"
  BOXVAULT_APP_LIST_URL="${BOXVAULT_APP_LIST_URL}")
