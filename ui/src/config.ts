// Page configuration values.

/** The maker's product page, opened from the free-edition banner. */
export const PRODUCT_PAGE_URL = "https://example.com/vodevaz";
