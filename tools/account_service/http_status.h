/*
 * Gives the HTTP status codes their names in a scoped enum, where each value is the numeric code
 * itself and needs an explicit cast to or from int.
 */
#pragma once

// The HTTP statuses that the service answers with.
enum class HttpStatus : int {
    Ok = 200,
    Created = 201,
    SeeOther = 303,
    BadRequest = 400,
    Unauthorized = 401,
    Forbidden = 403,
    NotFound = 404,
    MethodNotAllowed = 405,
    RequestTimeout = 408,
    Conflict = 409,
    LengthRequired = 411,
    PayloadTooLarge = 413,
    UnsupportedMediaType = 415,
    MisdirectedRequest = 421,
    TooManyRequests = 429,
    RequestHeaderFieldsTooLarge = 431,
    InternalServerError = 500,
    ServiceUnavailable = 503,
};
