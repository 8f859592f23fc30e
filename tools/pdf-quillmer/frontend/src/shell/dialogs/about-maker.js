// The maker's details that the about box and the guide cards show. Settings of this build,
// not texts of the program.

export const MAKER = Object.freeze({
  name: '타르벡스소프트',
  homepage: 'https://www.tarvexsoft.com',
  advertisingContact: '광고·제휴 문의: ad@tarvexsoft.com',
});

// The page's own version, shown when the back end cannot be asked.
export const PAGE_VERSION = '1.0.7';
