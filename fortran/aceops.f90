! aceops: the Fortran view of libaceops.
!
! Conventions:
!   - every type is bind(C) and mirrors include/aceops/aceops.h byte for byte;
!     byte ranges the library never touches are padding (host_bytes_<offset>);
!   - integer and logical components are integer(c_int32_t), logicals 0 = false;
!     the module's own procedures take integers of kind 4 or 8, so a host
!     compiled with -fdefault-integer-8 passes its default integers as they are;
!   - array components are descriptors (ArrayDescriptor1/2/3), not Fortran
!     arrays: fill the input ones with describe() (or describe_transposed,
!     describe_children), read the operators through the pointer functions
!     below, which carry the library's lower bounds;
!   - operator entries are complex(c_float_complex), frames real(c_float);
!     first index fastest, term indices 1..term count in the library's
!     packed order, directions -1..direction count + 2, child octants 0..7.
!   - what every field means: docs/records.md.
!
! Lower bounds are part of the data. The library indexes the by-level arrays
! (first_box, last_box, first_pair, last_pair, direction_count, the level
! dimension of first_descendant and last_descendant) with the host's level
! numbers, the by-box arrays with its box numbers, pair_boxes with its pair
! numbers, exactly as the descriptors' lower bounds say. A tree of levels
! 0..3 keeps first_box(0:3): declared first_box(4) it is read as levels 1..4,
! and in the example host the library then takes level 1's boxes and pairs
! for level 2: translation_op(ops, 2) comes back (1:84, 1:84, 1:0), no slice
! for any pair of the host's level 2. describe() takes the bounds from an
! allocatable or pointer array; an array section carries none (fb(1:3) starts
! at 1), so a section, like any other array, is described with its lower
! bound given: describe(tree%first_box, fb(1:3), 1). Under ACEOPS_CHECK=1 the
! set-up stops a tree whose levels are shifted so: a box below the first
! level without a parent, or a finest-level box with children.
module aceops
    use, intrinsic :: iso_c_binding, only: c_ptr, c_null_ptr, c_associated, c_loc, &
        c_f_pointer, c_char, c_double, c_float, c_float_complex, c_int8_t, &
        c_int, c_int32_t, c_int64_t, c_intptr_t
    use, intrinsic :: iso_fortran_env, only: error_unit
    implicit none
    private

    public :: ArrayDimension, ArrayDescriptor1, ArrayDescriptor2, ArrayDescriptor3
    public :: TreeGeometry, BoxRanges, LevelTable, FmmSettings
    public :: OperatorBlock, BoxExpansion, AceOperators, BoxWaves, FmmOperators
    public :: ACE_ALGORITHM_1, ACE_ALGORITHM_3_1, FMM_ACE_ALGORITHM_1, FMM_ACE_ALGORITHM_3
    public :: aceops_hostrt_live_blocks, aceops_hostrt_statistics, AceopsHostrtStatistics
    public :: ACEOPS_FLAG_ALLOCATED
    public :: ace_term_count, describe, describe_transposed, describe_children, is_allocated
    public :: translation_op, upward_shift_op, downward_shift_op, box_part, box_flags
    public :: ace_to_wave_table, wave_to_ace_table, frame_table
    public :: ACEOPS_LARGEST_ORDER, ACEOPS_WIDEST_NEAR
    public :: ace_packed_position, ace_multi_index, ace_multinomial, ace_offset_count, &
        ace_offset_number, ace_is_pair_list_level, ace_translation_count, ace_translation_index, &
        ace_are_near, ace_is_pair, ace_octant, ace_level_edge, fmm_direction_node
    public :: set_ace_operators, set_fmm_settings, set_tree_geometry, set_level_table, set_root_level

    ! Bit of a descriptor's flags word that says it holds storage.
    integer(c_int64_t), parameter :: ACEOPS_FLAG_ALLOCATED = 1_c_int64_t

    ! The largest order ACE_ALGORITHM_1 builds operators for (above it, and
    ! below 0, it builds them empty with a term count of 0), and the largest
    ! near width whose interaction offsets fit int32 numbers.
    integer(c_int32_t), parameter :: ACEOPS_LARGEST_ORDER = 1000, ACEOPS_WIDEST_NEAR = 336

    ! ---- Array descriptors ------------------------------------------------

    type, bind(C) :: ArrayDimension
        integer(c_int64_t) :: extent = 0 ! number of index values
        integer(c_int64_t) :: stride = 0 ! bytes between neighbouring elements
        integer(c_int64_t) :: lower = 0  ! first index value
    end type ArrayDimension

    ! Element (i_1..i_rank) lies at base + sum (i_d - lower_d) * stride_d.
    type, bind(C) :: ArrayDescriptor1
        type(c_ptr) :: base = c_null_ptr
        integer(c_int64_t) :: element_length = 0
        integer(c_int64_t) :: offset = 0
        integer(c_int64_t) :: flags = 0
        integer(c_int64_t) :: rank = 1
        integer(c_int64_t) :: reserved = 0
        type(ArrayDimension) :: dim(1)
    end type ArrayDescriptor1

    type, bind(C) :: ArrayDescriptor2
        type(c_ptr) :: base = c_null_ptr
        integer(c_int64_t) :: element_length = 0
        integer(c_int64_t) :: offset = 0
        integer(c_int64_t) :: flags = 0
        integer(c_int64_t) :: rank = 2
        integer(c_int64_t) :: reserved = 0
        type(ArrayDimension) :: dim(2)
    end type ArrayDescriptor2

    type, bind(C) :: ArrayDescriptor3
        type(c_ptr) :: base = c_null_ptr
        integer(c_int64_t) :: element_length = 0
        integer(c_int64_t) :: offset = 0
        integer(c_int64_t) :: flags = 0
        integer(c_int64_t) :: rank = 3
        integer(c_int64_t) :: reserved = 0
        type(ArrayDimension) :: dim(3)
    end type ArrayDescriptor3

    ! ---- Input records (read only by the library) -------------------------

    type, bind(C) :: TreeGeometry
        integer(c_int8_t) :: host_bytes_0(48) = 0
        real(c_double) :: box_edge = 0 ! edge of a box at finest_level
        integer(c_int8_t) :: host_bytes_56(4) = 0
        integer(c_int32_t) :: finest_level = 0
        integer(c_int8_t) :: host_bytes_64(344) = 0
        type(ArrayDescriptor2) :: box_coordinates ! (row, axis) int32 grid position
        integer(c_int8_t) :: host_bytes_504(360) = 0
        integer(c_int32_t) :: near_width = 0 ! near when within this many grid steps
        integer(c_int8_t) :: host_bytes_868(4) = 0
    end type TreeGeometry

    type, bind(C) :: BoxRanges
        integer(c_int32_t) :: root_level = 0
        integer(c_int8_t) :: host_bytes_4(12) = 0
        type(ArrayDescriptor1) :: first_box        ! int32 by level
        type(ArrayDescriptor1) :: last_box         ! int32 by level
        type(ArrayDescriptor2) :: first_descendant ! int32 (box, level)
        type(ArrayDescriptor2) :: last_descendant  ! int32 (box, level)
        type(ArrayDescriptor1) :: coordinate_row   ! int32 by box
        type(ArrayDescriptor1) :: first_item_a     ! int32 by box
        type(ArrayDescriptor1) :: last_item_a
        type(ArrayDescriptor1) :: first_item_b
        type(ArrayDescriptor1) :: last_item_b
        integer(c_int8_t) :: host_bytes_712(256) = 0
        type(ArrayDescriptor2) :: pair_boxes ! int32 (pair, 1 = receiving | 2 = partner)
        type(ArrayDescriptor1) :: first_pair ! int32 by level
        type(ArrayDescriptor1) :: last_pair  ! int32 by level
    end type BoxRanges

    type, bind(C) :: LevelTable
        integer(c_int8_t) :: host_bytes_0(4) = 0
        integer(c_int32_t) :: fmm_level = 0
        integer(c_int32_t) :: enabled = 0
        integer(c_int8_t) :: host_bytes_12(8) = 0
        integer(c_int32_t) :: theta_count = 0
        type(ArrayDescriptor1) :: theta ! real*8, radians from +z
        integer(c_int32_t) :: phi_count = 0
        integer(c_int8_t) :: host_bytes_100(4) = 0
        type(ArrayDescriptor1) :: phi             ! real*8, radians from +x towards +y
        type(ArrayDescriptor1) :: direction_count ! int32 by level
        integer(c_int8_t) :: host_bytes_248(960) = 0
        type(ArrayDescriptor1) :: wave_flag_1 ! int32 by box; exactly 1 = store
        type(ArrayDescriptor1) :: wave_flag_2
        type(ArrayDescriptor1) :: wave_flag_3
        type(ArrayDescriptor1) :: wave_flag_4
    end type LevelTable

    type, bind(C) :: FmmSettings
        integer(c_int8_t) :: host_bytes_0(8) = 0
        integer(c_int32_t) :: enabled = 0
        integer(c_int32_t) :: order = 0      ! P
        integer(c_int32_t) :: term_count = 0 ! supplied by the host: ace_term_count(order)
    end type FmmSettings

    ! ---- Operator records (written by set-up, freed by release) -----------

    ! op(term, term, translation | octant), complex*8
    type, bind(C) :: OperatorBlock
        type(ArrayDescriptor3) :: op
    end type OperatorBlock

    ! Three complex*8 vectors over 1..term_count.
    type, bind(C) :: BoxExpansion
        type(ArrayDescriptor1) :: part1
        type(ArrayDescriptor1) :: part2
        type(ArrayDescriptor1) :: part3
    end type BoxExpansion

    type, bind(C) :: AceOperators
        integer(c_int32_t) :: first_level = 0
        integer(c_int32_t) :: last_level = 0
        integer(c_int32_t) :: enabled = 0
        integer(c_int32_t) :: order = 0      ! P
        integer(c_int32_t) :: term_count = 0 ! written by set-up
        integer(c_int8_t) :: host_bytes_20(4) = 0
        type(ArrayDescriptor1) :: translations ! OperatorBlock by level
        integer(c_int8_t) :: host_bytes_96(864) = 0
        type(ArrayDescriptor1) :: upward_shifts   ! OperatorBlock by parent level
        type(ArrayDescriptor1) :: downward_shifts ! OperatorBlock by parent level
        type(ArrayDescriptor1) :: outgoing_a      ! BoxExpansion by box
        type(ArrayDescriptor1) :: incoming_a
        type(ArrayDescriptor1) :: outgoing_b
        type(ArrayDescriptor1) :: incoming_b
        type(ArrayDescriptor1) :: has_outgoing_a ! int32 by box, 1 = element built
        type(ArrayDescriptor1) :: has_incoming_a
        type(ArrayDescriptor1) :: has_outgoing_b
        type(ArrayDescriptor1) :: has_incoming_b
    end type AceOperators

    ! Three complex*8 vectors over the directions -1..direction count + 2.
    type, bind(C) :: BoxWaves
        type(ArrayDescriptor1) :: part1
        type(ArrayDescriptor1) :: part2
        type(ArrayDescriptor1) :: part3
    end type BoxWaves

    type, bind(C) :: FmmOperators
        type(ArrayDescriptor3) :: ace_to_wave ! (direction, position, octant)
        type(ArrayDescriptor3) :: wave_to_ace ! (position, direction, octant)
        type(ArrayDescriptor2) :: unit_r      ! (direction, axis) real*4
        type(ArrayDescriptor2) :: unit_x
        type(ArrayDescriptor2) :: unit_theta
        type(ArrayDescriptor2) :: unit_y
        type(ArrayDescriptor2) :: unit_phi
        type(ArrayDescriptor2) :: unit_z
        type(ArrayDescriptor1) :: waves_1 ! BoxWaves by box of the FMM level
        type(ArrayDescriptor1) :: waves_2
        type(ArrayDescriptor1) :: waves_3
        type(ArrayDescriptor1) :: waves_4
    end type FmmOperators

    ! What the stand-in run time (libaceops_hostrt) has handed out and freed.
    type, bind(C) :: AceopsHostrtStatistics
        integer(c_int64_t) :: allocations = 0      ! blocks handed out since load
        integer(c_int64_t) :: releases = 0         ! blocks freed
        integer(c_int64_t) :: refused_releases = 0 ! release calls that freed nothing
        integer(c_int64_t) :: live_blocks = 0      ! handed out and not yet freed
        integer(c_int64_t) :: live_bytes = 0       ! requested bytes of the live blocks
        integer(c_int64_t) :: peak_bytes = 0       ! largest live_bytes seen
    end type AceopsHostrtStatistics

    ! ---- Entry points ------------------------------------------------------
    ! A record whose enabled switch is 0 makes the call return without effect.
    !
    ! ACE_ALGORITHM_1(k, geometry, tree, ops, method): method is text of any
    ! length, blank-padded to the ten characters the library reads; 'TRELK'
    ! makes the first level a pair-list level, ' ' does not. Text longer than
    ! ten characters with anything but blanks after the tenth is refused
    ! (message, exit status 65): cut to ten it could turn into the keyword.
    !
    ! FMM_ACE_ALGORITHM_1(k, geometry, tree, level, settings, fmm) and
    ! FMM_ACE_ALGORITHM_3(tree, level, settings, fmm): settings is an
    ! FmmSettings record or the AceOperators record, whose enabled, order and
    ! term_count lie at the same offsets.

    interface FMM_ACE_ALGORITHM_1
        module procedure fmm_set_up, fmm_set_up_from_ace
    end interface FMM_ACE_ALGORITHM_1

    interface FMM_ACE_ALGORITHM_3
        module procedure fmm_release, fmm_release_from_ace
    end interface FMM_ACE_ALGORITHM_3

    interface
        subroutine ACE_ALGORITHM_3_1(tree, ops) bind(C, name="ACE_ALGORITHM_3_1")
            import :: BoxRanges, AceOperators
            type(BoxRanges), intent(in) :: tree
            type(AceOperators), intent(inout) :: ops
        end subroutine ACE_ALGORITHM_3_1

        ! Blocks of the stand-in run time (libaceops_hostrt) not yet freed.
        function aceops_hostrt_live_blocks() bind(C, name="aceops_hostrt_live_blocks") &
            result(count)
            import :: c_int64_t
            integer(c_int64_t) :: count
        end function aceops_hostrt_live_blocks

        ! Everything the stand-in run time counts (libaceops_hostrt only).
        subroutine aceops_hostrt_statistics(statistics) bind(C, name="aceops_hostrt_statistics")
            import :: AceopsHostrtStatistics
            type(AceopsHostrtStatistics), intent(out) :: statistics
        end subroutine aceops_hostrt_statistics

        ! C's exit: ends the program with a status and no words of its own.
        subroutine exit_program(status) bind(C, name="exit")
            import :: c_int
            integer(c_int), value :: status
        end subroutine exit_program

        ! The library's own entry points, behind the procedures above.
        subroutine ace_set_up_c(k, geometry, tree, ops, method) bind(C, name="ACE_ALGORITHM_1")
            import :: c_double, c_char, TreeGeometry, BoxRanges, AceOperators
            real(c_double), intent(in) :: k
            type(TreeGeometry), intent(in) :: geometry
            type(BoxRanges), intent(in) :: tree
            type(AceOperators), intent(inout) :: ops
            character(kind=c_char), intent(in) :: method(10)
        end subroutine ace_set_up_c

        subroutine fmm_set_up_c(k, geometry, tree, level, settings, ops) &
            bind(C, name="FMM_ACE_ALGORITHM_1")
            import :: c_double, c_ptr, TreeGeometry, BoxRanges, LevelTable, FmmOperators
            real(c_double), intent(in) :: k
            type(TreeGeometry), intent(in) :: geometry
            type(BoxRanges), intent(in) :: tree
            type(LevelTable), intent(in) :: level
            type(c_ptr), value :: settings
            type(FmmOperators), intent(inout) :: ops
        end subroutine fmm_set_up_c

        subroutine fmm_release_c(tree, level, settings, ops) bind(C, name="FMM_ACE_ALGORITHM_3")
            import :: c_ptr, BoxRanges, LevelTable, FmmOperators
            type(BoxRanges), intent(in) :: tree
            type(LevelTable), intent(in) :: level
            type(c_ptr), value :: settings
            type(FmmOperators), intent(inout) :: ops
        end subroutine fmm_release_c
    end interface

    ! ---- Describing host arrays --------------------------------------------
    ! describe(descriptor, array) points an input descriptor at a host array
    ! of int32, int64 or real64, any strides, keeping its bounds. The array is
    ! allocatable or a pointer; an unallocated or disassociated one gives a
    ! descriptor with a null base, which a call that reads it refuses. The
    ! record keeps the array's address after the call: for an allocatable
    ! without TARGET the standard leaves it processor dependent whether that
    ! address stays good (gfortran keeps it); a strictly conforming host
    ! declares the arrays it describes allocatable, target.
    !
    ! describe(descriptor, array, lower) takes any other array variable (an
    ! explicit-shape array, a section), whose bounds the call cannot see,
    ! with its lower bound given: a scalar for a vector (lbound(array, 1) for
    ! a whole one; lbound(array) is an array of one element, which matches no
    ! form), lower(2) for a matrix (lbound(array) for a whole one).
    ! Expressions and intent(in) dummies are refused at compile time: the
    ! library keeps the address, and a temporary (or a dummy that may be a
    ! copy) dies with its call.
    !
    ! The library reads every int element as int32 at base + (i - lower) *
    ! stride. An int64 array (the default integer of -fdefault-integer-8) is
    ! described in place as the int32 low halves of its elements (element
    ! length 4, strides of the int64 array), which are the values when they
    ! fit in int32. describe checks that every element does and otherwise
    ! stops with a message naming the element and exit status 65; keep the
    ! values within int32 until release.
    !
    ! The address stays in the record: keep the array allocated (no
    ! reallocation, no move_alloc) until the last call that reads the record.
    interface describe
        module procedure describe_int32_vector, describe_int32_vector_pointer, &
            describe_int32_vector_at_4, describe_int32_vector_at_8, &
            describe_int64_vector, describe_int64_vector_pointer, &
            describe_int64_vector_at_4, describe_int64_vector_at_8, &
            describe_real64_vector, describe_real64_vector_pointer, &
            describe_real64_vector_at_4, describe_real64_vector_at_8, &
            describe_int32_matrix, describe_int32_matrix_pointer, &
            describe_int32_matrix_at_4, describe_int32_matrix_at_8, &
            describe_int64_matrix, describe_int64_matrix_pointer, &
            describe_int64_matrix_at_4, describe_int64_matrix_at_8
    end interface describe

    ! describe_transposed(descriptor, array [, lower]): a host matrix kept the
    ! other way round, such as coordinates(axis, row) = (3, n) for
    ! box_coordinates(row, axis), or pairs(1..2, pair) = (2, npairs) for
    ! pair_boxes(pair, 1..2): the descriptor's first index walks the array's
    ! second dimension, no copy. lower, when given, is the array's own lower
    ! bounds in its own order (lbound(array)).
    interface describe_transposed
        module procedure transposed_int32, transposed_int32_pointer, &
            transposed_int32_at_4, transposed_int32_at_8, &
            transposed_int64, transposed_int64_pointer, &
            transposed_int64_at_4, transposed_int64_at_8
    end interface describe_transposed

    ! describe_children(tree%first_descendant, first_child [, lower]): a
    ! one-dimensional child table first_child(box) (or last_child) as the
    ! (box, level) table the record wants. The level dimension has stride 0
    ! and spans every int32 level, so (b, l) is first_child(b) whatever l:
    ! the library reads it only at l = b's level + 1.
    interface describe_children
        module procedure children_int32, children_int32_pointer, &
            children_int32_at_4, children_int32_at_8, &
            children_int64, children_int64_pointer, &
            children_int64_at_4, children_int64_at_8
    end interface describe_children

    interface is_allocated
        module procedure is_allocated_1, is_allocated_2, is_allocated_3
    end interface is_allocated

    ! ---- Views and counts, for integers of kind 4 or 8 ----------------------

    interface ace_term_count
        module procedure ace_term_count_4, ace_term_count_8
    end interface ace_term_count

    interface translation_op
        module procedure translation_op_4, translation_op_8
    end interface translation_op

    interface upward_shift_op
        module procedure upward_shift_op_4, upward_shift_op_8
    end interface upward_shift_op

    interface downward_shift_op
        module procedure downward_shift_op_4, downward_shift_op_8
    end interface downward_shift_op

    interface box_part
        module procedure box_part_4_4, box_part_4_8, box_part_8_4, box_part_8_8
    end interface box_part

    ! ---- Bookkeeping every host needs ----------------------------------------
    ! The rules by which the library numbers what it stores, as the C header's
    ! aceops_* functions give them (docs/records.md). Pure, elemental where
    ! every argument is a scalar; every integer argument of one call of kind
    ! 4, or every one of kind 8, and the answer in that kind. Positions,
    ! offset numbers and pair numbers from 1.
    !
    ! ace_packed_position(alpha)      position of the multi-index alpha(1:3) =
    !                                 (ax, ay, az); 0 for a negative exponent
    ! ace_multi_index(position)       alpha(1:3) at a position; 0s below 1
    ! ace_multinomial(alpha)          |alpha|!/alpha!, real(c_double): the factor
    !                                 from ACE coefficients to those the plane-wave
    !                                 tables take, and the translations' weight
    ! ace_offset_count(near_width)    (4M+3)^3 - (2M+1)^3 offsets of an offset level
    ! ace_offset_number(offset, near_width)
    !                                 third index of a grid offset on an offset
    !                                 level; 0 for a near or out-of-range offset
    ! ace_is_pair_list_level(level, root_level, first_level, method)
    !                                 level = root_level + 2, or first_level with
    !                                 the method text (as given to
    !                                 ACE_ALGORITHM_1) 'TRELK'
    ! ace_translation_count(pair_list, near_width, first_pair, last_pair)
    !                                 third extent of translations(l)%op
    ! ace_translation_index(pair_list, pair, receiving, partner, near_width)
    !                                 third index of a pair: its number, or the
    !                                 offset number of receiving minus partner
    ! ace_are_near(a, b, near_width)  grid positions within M on every axis
    ! ace_is_pair(a, b, near_width)   parents near, boxes not: list them as a pair
    ! ace_octant(grid)                o_x + 2 o_y + 4 o_z of a child: the shifts'
    !                                 and plane-wave tables' third index
    ! ace_level_edge(box_edge, finest_level, level)
    !                                 box_edge 2^(finest_level - level), 0 below
    !                                 the finest level
    ! fmm_direction_node(direction, theta_count, phi_count)
    !                                 [i, j] of direction (i - 1) phi_count + j;
    !                                 [0, 0] for the four pole entries
    interface ace_packed_position
        module procedure ace_packed_position_4, ace_packed_position_8
    end interface ace_packed_position

    interface ace_multi_index
        module procedure ace_multi_index_4, ace_multi_index_8
    end interface ace_multi_index

    interface ace_multinomial
        module procedure ace_multinomial_4, ace_multinomial_8
    end interface ace_multinomial

    interface ace_offset_count
        module procedure ace_offset_count_4, ace_offset_count_8
    end interface ace_offset_count

    interface ace_offset_number
        module procedure ace_offset_number_4, ace_offset_number_8
    end interface ace_offset_number

    interface ace_is_pair_list_level
        module procedure ace_is_pair_list_level_4, ace_is_pair_list_level_8
    end interface ace_is_pair_list_level

    interface ace_translation_count
        module procedure ace_translation_count_4, ace_translation_count_8
    end interface ace_translation_count

    interface ace_translation_index
        module procedure ace_translation_index_4, ace_translation_index_8
    end interface ace_translation_index

    interface ace_are_near
        module procedure ace_are_near_4, ace_are_near_8
    end interface ace_are_near

    interface ace_is_pair
        module procedure ace_is_pair_4, ace_is_pair_8
    end interface ace_is_pair

    interface ace_octant
        module procedure ace_octant_4, ace_octant_8
    end interface ace_octant

    interface ace_level_edge
        module procedure ace_level_edge_4, ace_level_edge_8
    end interface ace_level_edge

    interface fmm_direction_node
        module procedure fmm_direction_node_4, fmm_direction_node_8
    end interface fmm_direction_node

    ! ---- Setting record fields from integers of kind 4 or 8 ------------------
    ! The records' integers are int32. These set them from the host's own
    ! integers (every one of a call of kind 4, or every one of kind 8, as a
    ! host compiled with -fdefault-integer-8 has them), without the warning
    ! an assignment of a kind-8 variable gives, and refuse a value outside
    ! int32 in one line with exit status 65 instead of cutting it:
    !   set_ace_operators(ops, first_level, last_level, order)
    !   set_fmm_settings(settings, order)      also term_count = ace_term_count(order)
    !   set_tree_geometry(geometry, box_edge, finest_level, near_width)
    !   set_level_table(level, fmm_level, theta_count, phi_count)
    !   set_root_level(tree, root_level)
    ! The enabled switches are the host's to set (ops%enabled = 1).
    interface set_ace_operators
        module procedure set_ace_operators_4, set_ace_operators_8
    end interface set_ace_operators

    interface set_fmm_settings
        module procedure set_fmm_settings_4, set_fmm_settings_8
    end interface set_fmm_settings

    interface set_tree_geometry
        module procedure set_tree_geometry_4, set_tree_geometry_8
    end interface set_tree_geometry

    interface set_level_table
        module procedure set_level_table_4, set_level_table_8
    end interface set_level_table

    interface set_root_level
        module procedure set_root_level_4, set_root_level_8
    end interface set_root_level

    integer(c_int64_t), parameter :: COMPLEX_BYTES = 8, REAL_BYTES = 4
    integer(c_int64_t), parameter :: INT32_BYTES = 4, INT64_BYTES = 8, REAL64_BYTES = 8
    integer(c_int64_t), parameter :: BLOCK_BYTES = 120, STORE_BYTES = 216
    integer(c_int64_t), parameter :: INT32_LOWEST = -2147483647_c_int64_t - 1
    integer(c_int64_t), parameter :: INT32_HIGHEST = 2147483647_c_int64_t
    ! Exit status of a refusal, as the library's checked mode (EX_DATAERR).
    integer(c_int), parameter :: REFUSED = 65

contains

    ! ---- Entry points ------------------------------------------------------

    subroutine ACE_ALGORITHM_1(k, geometry, tree, ops, method)
        real(c_double), intent(in) :: k
        type(TreeGeometry), intent(in) :: geometry
        type(BoxRanges), intent(in) :: tree
        type(AceOperators), intent(inout) :: ops
        character(kind=c_char, len=*), intent(in) :: method
        character(kind=c_char) :: ten(10)
        integer :: i
        if (len(method) > 10) then
            if (verify(method(11:), ' ') /= 0) &
                call refuse('ACE_ALGORITHM_1: method = ''' // trim(method) // &
                            ''' has characters after the tenth, and the library reads ten: ' // &
                            'cut to ten it could read as another keyword; pass at most ten ' // &
                            'characters (''TRELK'' for a pair-list first level, '' '' otherwise)')
        end if
        ten = ' '
        do i = 1, min(len(method), 10)
            ten(i) = method(i:i)
        end do
        call ace_set_up_c(k, geometry, tree, ops, ten)
    end subroutine ACE_ALGORITHM_1

    subroutine fmm_set_up(k, geometry, tree, level, settings, ops)
        real(c_double), intent(in) :: k
        type(TreeGeometry), intent(in) :: geometry
        type(BoxRanges), intent(in) :: tree
        type(LevelTable), intent(in) :: level
        type(FmmSettings), target, intent(in) :: settings
        type(FmmOperators), intent(inout) :: ops
        call fmm_set_up_c(k, geometry, tree, level, c_loc(settings), ops)
    end subroutine fmm_set_up

    subroutine fmm_set_up_from_ace(k, geometry, tree, level, settings, ops)
        real(c_double), intent(in) :: k
        type(TreeGeometry), intent(in) :: geometry
        type(BoxRanges), intent(in) :: tree
        type(LevelTable), intent(in) :: level
        type(AceOperators), target, intent(in) :: settings
        type(FmmOperators), intent(inout) :: ops
        call fmm_set_up_c(k, geometry, tree, level, c_loc(settings), ops)
    end subroutine fmm_set_up_from_ace

    subroutine fmm_release(tree, level, settings, ops)
        type(BoxRanges), intent(in) :: tree
        type(LevelTable), intent(in) :: level
        type(FmmSettings), target, intent(in) :: settings
        type(FmmOperators), intent(inout) :: ops
        call fmm_release_c(tree, level, c_loc(settings), ops)
    end subroutine fmm_release

    subroutine fmm_release_from_ace(tree, level, settings, ops)
        type(BoxRanges), intent(in) :: tree
        type(LevelTable), intent(in) :: level
        type(AceOperators), target, intent(in) :: settings
        type(FmmOperators), intent(inout) :: ops
        call fmm_release_c(tree, level, c_loc(settings), ops)
    end subroutine fmm_release_from_ace

    ! One line on standard error, as the library words its own, and the
    ! library's exit status for input it cannot use.
    subroutine refuse(message)
        character(len=*), intent(in) :: message
        write (error_unit, '(a)') 'aceops: ' // message
        flush (error_unit)
        call exit_program(REFUSED)
    end subroutine refuse

    ! ---- Term counts ---------------------------------------------------------

    ! The term count T(P), the number of expansion terms of orders 0..P, as
    ! ACE_ALGORITHM_1 writes it: 0 for P < 0 and P > ACEOPS_LARGEST_ORDER.
    elemental function ace_term_count_4(order) result(n)
        integer(c_int32_t), intent(in) :: order
        integer(c_int32_t) :: n
        n = 0
        if (order >= 0 .and. order <= ACEOPS_LARGEST_ORDER) &
            n = (order + 1_c_int32_t) * (order + 2_c_int32_t) * (order + 3_c_int32_t) / 6_c_int32_t
    end function ace_term_count_4

    elemental function ace_term_count_8(order) result(n)
        integer(c_int64_t), intent(in) :: order
        integer(c_int64_t) :: n
        n = 0
        if (order >= 0 .and. order <= ACEOPS_LARGEST_ORDER) &
            n = (order + 1_c_int64_t) * (order + 2_c_int64_t) * (order + 3_c_int64_t) / 6_c_int64_t
    end function ace_term_count_8

    ! ---- Bookkeeping every host needs ----------------------------------------
    ! Each rule once, in kind 8; the kind-4 forms convert on the way in and out.

    pure function ace_packed_position_8(alpha) result(position)
        integer(c_int64_t), intent(in) :: alpha(3)
        integer(c_int64_t) :: position, n
        position = 0
        if (any(alpha < 0) .or. any(alpha > INT32_HIGHEST)) return
        n = sum(alpha)
        if (n > 3000) return ! no position of such an order fits int32
        position = n * (n + 1) * (n + 2) / 6 + alpha(1) * (n + 1) - alpha(1) * (alpha(1) - 1) / 2 + alpha(2) + 1
        if (position > INT32_HIGHEST) position = 0
    end function ace_packed_position_8

    pure function ace_multi_index_8(position) result(alpha)
        integer(c_int64_t), intent(in) :: position
        integer(c_int64_t) :: alpha(3), n, before, rest, ax
        alpha = 0
        if (position < 1 .or. position > INT32_HIGHEST) return
        n = 0
        before = 0 ! T(n - 1), the positions of the lower orders
        do while (before + (n + 1) * (n + 2) / 2 < position)
            before = before + (n + 1) * (n + 2) / 2
            n = n + 1
        end do
        rest = position - before - 1 ! from 0 within the order
        ax = 0
        do while (rest > n - ax)
            rest = rest - (n - ax + 1)
            ax = ax + 1
        end do
        alpha = [ax, rest, n - ax - rest]
    end function ace_multi_index_8

    ! C(ax + ay, ay) C(ax + ay + az, az), exact step by step while below 2^53.
    pure function ace_multinomial_8(alpha) result(value)
        integer(c_int64_t), intent(in) :: alpha(3)
        real(c_double) :: value
        integer(c_int64_t) :: i
        value = 0
        if (any(alpha < 0)) return
        value = 1
        do i = 1, alpha(2)
            value = value * real(alpha(1) + i, c_double) / real(i, c_double)
        end do
        do i = 1, alpha(3)
            value = value * real(alpha(1) + alpha(2) + i, c_double) / real(i, c_double)
        end do
    end function ace_multinomial_8

    elemental function ace_offset_count_8(near_width) result(count)
        integer(c_int64_t), intent(in) :: near_width
        integer(c_int64_t) :: count
        count = 0
        if (near_width < 0 .or. near_width > ACEOPS_WIDEST_NEAR) return
        count = (4 * near_width + 3)**3 - (2 * near_width + 1)**3
    end function ace_offset_count_8

    ! The cube index of the offset in -W..W (W = 2M + 1, z slowest), less the
    ! near triples before it.
    pure function ace_offset_number_8(offset, near_width) result(number)
        integer(c_int64_t), intent(in) :: offset(3), near_width
        integer(c_int64_t) :: number, m, w, s, a, before
        number = 0
        if (near_width < 0 .or. near_width > ACEOPS_WIDEST_NEAR) return
        m = near_width
        w = 2 * m + 1
        s = 4 * m + 3
        a = 2 * m + 1
        if (any(offset < -w .or. offset > w)) return
        if (all(offset >= -m .and. offset <= m)) return
        before = 0
        if (offset(3) > m) then
            before = a**3
        else if (offset(3) >= -m) then
            before = (offset(3) + m) * a**2
            if (offset(2) > m) then
                before = before + a**2
            else if (offset(2) >= -m) then
                before = before + (offset(2) + m) * a + min(max(offset(1) + m, 0_c_int64_t), a)
            end if
        end if
        number = (offset(3) + w) * s**2 + (offset(2) + w) * s + (offset(1) + w) + 1 - before
    end function ace_offset_number_8

    elemental logical function ace_is_pair_list_level_8(level, root_level, first_level, method) result(listed)
        integer(c_int64_t), intent(in) :: level, root_level, first_level
        character(len=*), intent(in) :: method
        listed = level - 2 == root_level .or. (level == first_level .and. method == 'TRELK')
    end function ace_is_pair_list_level_8

    elemental function ace_translation_count_8(pair_list, near_width, first_pair, last_pair) result(count)
        logical, intent(in) :: pair_list
        integer(c_int64_t), intent(in) :: near_width, first_pair, last_pair
        integer(c_int64_t) :: count
        if (pair_list) then
            count = max(last_pair - first_pair + 1, 0_c_int64_t)
        else
            count = ace_offset_count_8(near_width)
        end if
    end function ace_translation_count_8

    pure function ace_translation_index_8(pair_list, pair, receiving, partner, near_width) result(third)
        logical, intent(in) :: pair_list
        integer(c_int64_t), intent(in) :: pair, receiving(3), partner(3), near_width
        integer(c_int64_t) :: third
        if (pair_list) then
            third = pair
        else
            third = ace_offset_number_8(receiving - partner, near_width)
        end if
    end function ace_translation_index_8

    pure logical function ace_are_near_8(a, b, near_width) result(near)
        integer(c_int64_t), intent(in) :: a(3), b(3), near_width
        near = all(abs(a - b) <= near_width)
    end function ace_are_near_8

    ! A parent's grid position is half its child's, rounded down.
    pure logical function ace_is_pair_8(a, b, near_width) result(pair)
        integer(c_int64_t), intent(in) :: a(3), b(3), near_width
        pair = .not. ace_are_near_8(a, b, near_width) .and. &
            ace_are_near_8((a - modulo(a, 2_c_int64_t)) / 2, (b - modulo(b, 2_c_int64_t)) / 2, near_width)
    end function ace_is_pair_8

    pure function ace_octant_8(grid) result(octant)
        integer(c_int64_t), intent(in) :: grid(3)
        integer(c_int64_t) :: octant
        octant = modulo(grid(1), 2_c_int64_t) + 2 * modulo(grid(2), 2_c_int64_t) + 4 * modulo(grid(3), 2_c_int64_t)
    end function ace_octant_8

    elemental function ace_level_edge_8(box_edge, finest_level, level) result(edge)
        real(c_double), intent(in) :: box_edge
        integer(c_int64_t), intent(in) :: finest_level, level
        real(c_double) :: edge
        integer(c_int64_t) :: i
        edge = 0
        if (level > finest_level) return
        edge = box_edge
        do i = 1, min(finest_level - level, 2100_c_int64_t)
            edge = edge * 2
        end do
    end function ace_level_edge_8

    pure function fmm_direction_node_8(direction, theta_count, phi_count) result(node)
        integer(c_int64_t), intent(in) :: direction, theta_count, phi_count
        integer(c_int64_t) :: node(2)
        node = 0
        if (theta_count < 1 .or. phi_count < 1) return
        if (direction < 1 .or. direction > theta_count * phi_count) return
        node = [(direction - 1) / phi_count + 1, mod(direction - 1, phi_count) + 1]
    end function fmm_direction_node_8

    pure function ace_packed_position_4(alpha) result(position)
        integer(c_int32_t), intent(in) :: alpha(3)
        integer(c_int32_t) :: position
        position = int(ace_packed_position_8(int(alpha, c_int64_t)), c_int32_t)
    end function ace_packed_position_4

    pure function ace_multi_index_4(position) result(alpha)
        integer(c_int32_t), intent(in) :: position
        integer(c_int32_t) :: alpha(3)
        alpha = int(ace_multi_index_8(int(position, c_int64_t)), c_int32_t)
    end function ace_multi_index_4

    pure function ace_multinomial_4(alpha) result(value)
        integer(c_int32_t), intent(in) :: alpha(3)
        real(c_double) :: value
        value = ace_multinomial_8(int(alpha, c_int64_t))
    end function ace_multinomial_4

    elemental function ace_offset_count_4(near_width) result(count)
        integer(c_int32_t), intent(in) :: near_width
        integer(c_int32_t) :: count
        count = int(ace_offset_count_8(int(near_width, c_int64_t)), c_int32_t)
    end function ace_offset_count_4

    pure function ace_offset_number_4(offset, near_width) result(number)
        integer(c_int32_t), intent(in) :: offset(3), near_width
        integer(c_int32_t) :: number
        number = int(ace_offset_number_8(int(offset, c_int64_t), int(near_width, c_int64_t)), c_int32_t)
    end function ace_offset_number_4

    elemental logical function ace_is_pair_list_level_4(level, root_level, first_level, method) result(listed)
        integer(c_int32_t), intent(in) :: level, root_level, first_level
        character(len=*), intent(in) :: method
        listed = ace_is_pair_list_level_8(int(level, c_int64_t), int(root_level, c_int64_t), &
                                          int(first_level, c_int64_t), method)
    end function ace_is_pair_list_level_4

    elemental function ace_translation_count_4(pair_list, near_width, first_pair, last_pair) result(count)
        logical, intent(in) :: pair_list
        integer(c_int32_t), intent(in) :: near_width, first_pair, last_pair
        integer(c_int32_t) :: count
        count = int(ace_translation_count_8(pair_list, int(near_width, c_int64_t), int(first_pair, c_int64_t), &
                                            int(last_pair, c_int64_t)), c_int32_t)
    end function ace_translation_count_4

    pure function ace_translation_index_4(pair_list, pair, receiving, partner, near_width) result(third)
        logical, intent(in) :: pair_list
        integer(c_int32_t), intent(in) :: pair, receiving(3), partner(3), near_width
        integer(c_int32_t) :: third
        third = int(ace_translation_index_8(pair_list, int(pair, c_int64_t), int(receiving, c_int64_t), &
                                            int(partner, c_int64_t), int(near_width, c_int64_t)), c_int32_t)
    end function ace_translation_index_4

    pure logical function ace_are_near_4(a, b, near_width) result(near)
        integer(c_int32_t), intent(in) :: a(3), b(3), near_width
        near = ace_are_near_8(int(a, c_int64_t), int(b, c_int64_t), int(near_width, c_int64_t))
    end function ace_are_near_4

    pure logical function ace_is_pair_4(a, b, near_width) result(pair)
        integer(c_int32_t), intent(in) :: a(3), b(3), near_width
        pair = ace_is_pair_8(int(a, c_int64_t), int(b, c_int64_t), int(near_width, c_int64_t))
    end function ace_is_pair_4

    pure function ace_octant_4(grid) result(octant)
        integer(c_int32_t), intent(in) :: grid(3)
        integer(c_int32_t) :: octant
        octant = int(ace_octant_8(int(grid, c_int64_t)), c_int32_t)
    end function ace_octant_4

    elemental function ace_level_edge_4(box_edge, finest_level, level) result(edge)
        real(c_double), intent(in) :: box_edge
        integer(c_int32_t), intent(in) :: finest_level, level
        real(c_double) :: edge
        edge = ace_level_edge_8(box_edge, int(finest_level, c_int64_t), int(level, c_int64_t))
    end function ace_level_edge_4

    pure function fmm_direction_node_4(direction, theta_count, phi_count) result(node)
        integer(c_int32_t), intent(in) :: direction, theta_count, phi_count
        integer(c_int32_t) :: node(2)
        node = int(fmm_direction_node_8(int(direction, c_int64_t), int(theta_count, c_int64_t), &
                                        int(phi_count, c_int64_t)), c_int32_t)
    end function fmm_direction_node_4

    ! ---- Setting record fields from integers of kind 4 or 8 ------------------

    subroutine set_ace_operators_8(ops, first_level, last_level, order)
        type(AceOperators), intent(inout) :: ops
        integer(c_int64_t), intent(in) :: first_level, last_level, order
        ops%first_level = int32_field('set_ace_operators', 'AceOperators%first_level', first_level)
        ops%last_level = int32_field('set_ace_operators', 'AceOperators%last_level', last_level)
        ops%order = int32_field('set_ace_operators', 'AceOperators%order', order)
    end subroutine set_ace_operators_8

    subroutine set_fmm_settings_8(settings, order)
        type(FmmSettings), intent(inout) :: settings
        integer(c_int64_t), intent(in) :: order
        settings%order = int32_field('set_fmm_settings', 'FmmSettings%order', order)
        settings%term_count = ace_term_count(settings%order)
    end subroutine set_fmm_settings_8

    subroutine set_tree_geometry_8(geometry, box_edge, finest_level, near_width)
        type(TreeGeometry), intent(inout) :: geometry
        real(c_double), intent(in) :: box_edge
        integer(c_int64_t), intent(in) :: finest_level, near_width
        geometry%box_edge = box_edge
        geometry%finest_level = int32_field('set_tree_geometry', 'TreeGeometry%finest_level', finest_level)
        geometry%near_width = int32_field('set_tree_geometry', 'TreeGeometry%near_width', near_width)
    end subroutine set_tree_geometry_8

    subroutine set_level_table_8(level, fmm_level, theta_count, phi_count)
        type(LevelTable), intent(inout) :: level
        integer(c_int64_t), intent(in) :: fmm_level, theta_count, phi_count
        level%fmm_level = int32_field('set_level_table', 'LevelTable%fmm_level', fmm_level)
        level%theta_count = int32_field('set_level_table', 'LevelTable%theta_count', theta_count)
        level%phi_count = int32_field('set_level_table', 'LevelTable%phi_count', phi_count)
    end subroutine set_level_table_8

    subroutine set_root_level_8(tree, root_level)
        type(BoxRanges), intent(inout) :: tree
        integer(c_int64_t), intent(in) :: root_level
        tree%root_level = int32_field('set_root_level', 'BoxRanges%root_level', root_level)
    end subroutine set_root_level_8

    subroutine set_ace_operators_4(ops, first_level, last_level, order)
        type(AceOperators), intent(inout) :: ops
        integer(c_int32_t), intent(in) :: first_level, last_level, order
        call set_ace_operators_8(ops, int(first_level, c_int64_t), int(last_level, c_int64_t), &
                                 int(order, c_int64_t))
    end subroutine set_ace_operators_4

    subroutine set_fmm_settings_4(settings, order)
        type(FmmSettings), intent(inout) :: settings
        integer(c_int32_t), intent(in) :: order
        call set_fmm_settings_8(settings, int(order, c_int64_t))
    end subroutine set_fmm_settings_4

    subroutine set_tree_geometry_4(geometry, box_edge, finest_level, near_width)
        type(TreeGeometry), intent(inout) :: geometry
        real(c_double), intent(in) :: box_edge
        integer(c_int32_t), intent(in) :: finest_level, near_width
        call set_tree_geometry_8(geometry, box_edge, int(finest_level, c_int64_t), int(near_width, c_int64_t))
    end subroutine set_tree_geometry_4

    subroutine set_level_table_4(level, fmm_level, theta_count, phi_count)
        type(LevelTable), intent(inout) :: level
        integer(c_int32_t), intent(in) :: fmm_level, theta_count, phi_count
        call set_level_table_8(level, int(fmm_level, c_int64_t), int(theta_count, c_int64_t), &
                               int(phi_count, c_int64_t))
    end subroutine set_level_table_4

    subroutine set_root_level_4(tree, root_level)
        type(BoxRanges), intent(inout) :: tree
        integer(c_int32_t), intent(in) :: root_level
        call set_root_level_8(tree, int(root_level, c_int64_t))
    end subroutine set_root_level_4

    ! A host integer for an int32 record field, or a refusal naming the field.
    function int32_field(procedure, field, value) result(narrow)
        character(len=*), intent(in) :: procedure, field
        integer(c_int64_t), intent(in) :: value
        integer(c_int32_t) :: narrow
        if (value < INT32_LOWEST .or. value > INT32_HIGHEST) &
            call refuse(procedure // ': ' // field // ' = ' // text(value) // ' does not fit the ' // &
                        'record''s int32 field: keep it within -2147483648..2147483647')
        narrow = int(value, c_int32_t)
    end function int32_field

    ! ---- Operator views: disassociated where nothing is there -------------

    ! translations(level)%op as op(1:term count, 1:term count, pair | offset number).
    function translation_op_4(ops, level) result(op)
        type(AceOperators), intent(in) :: ops
        integer(c_int32_t), intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        op => block_op(ops%translations, int(level, c_int64_t))
    end function translation_op_4

    function translation_op_8(ops, level) result(op)
        type(AceOperators), intent(in) :: ops
        integer(c_int64_t), intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        op => block_op(ops%translations, level)
    end function translation_op_8

    ! upward_shifts(parent level)%op as op(1:term count, 1:term count, 0:7 child octant).
    function upward_shift_op_4(ops, level) result(op)
        type(AceOperators), intent(in) :: ops
        integer(c_int32_t), intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        op => block_op(ops%upward_shifts, int(level, c_int64_t))
    end function upward_shift_op_4

    function upward_shift_op_8(ops, level) result(op)
        type(AceOperators), intent(in) :: ops
        integer(c_int64_t), intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        op => block_op(ops%upward_shifts, level)
    end function upward_shift_op_8

    ! downward_shifts(parent level)%op as op(1:term count, 1:term count, 0:7 child octant).
    function downward_shift_op_4(ops, level) result(op)
        type(AceOperators), intent(in) :: ops
        integer(c_int32_t), intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        op => block_op(ops%downward_shifts, int(level, c_int64_t))
    end function downward_shift_op_4

    function downward_shift_op_8(ops, level) result(op)
        type(AceOperators), intent(in) :: ops
        integer(c_int64_t), intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        op => block_op(ops%downward_shifts, level)
    end function downward_shift_op_8

    ! Part 1..3 of one box of a per-box store, e.g.
    !   box_part(ops%outgoing_a, ops%has_outgoing_a, b, 1)  -> (1:term count)
    !   box_part(fmm%waves_1, level%wave_flag_1, b, 2)      -> (-1:direction count + 2)
    ! Disassociated unless flags(box) is exactly 1: an unflagged element's
    ! descriptors hold whatever the allocator left there.
    function box_part_4_4(store, flags, box, part) result(values)
        type(ArrayDescriptor1), intent(in) :: store, flags
        integer(c_int32_t), intent(in) :: box, part
        complex(c_float_complex), pointer :: values(:)
        values => part_of(store, flags, int(box, c_int64_t), int(part, c_int64_t))
    end function box_part_4_4

    function box_part_4_8(store, flags, box, part) result(values)
        type(ArrayDescriptor1), intent(in) :: store, flags
        integer(c_int32_t), intent(in) :: box
        integer(c_int64_t), intent(in) :: part
        complex(c_float_complex), pointer :: values(:)
        values => part_of(store, flags, int(box, c_int64_t), part)
    end function box_part_4_8

    function box_part_8_4(store, flags, box, part) result(values)
        type(ArrayDescriptor1), intent(in) :: store, flags
        integer(c_int64_t), intent(in) :: box
        integer(c_int32_t), intent(in) :: part
        complex(c_float_complex), pointer :: values(:)
        values => part_of(store, flags, box, int(part, c_int64_t))
    end function box_part_8_4

    function box_part_8_8(store, flags, box, part) result(values)
        type(ArrayDescriptor1), intent(in) :: store, flags
        integer(c_int64_t), intent(in) :: box, part
        complex(c_float_complex), pointer :: values(:)
        values => part_of(store, flags, box, part)
    end function box_part_8_8

    ! One of the has_* arrays of AceOperators, e.g. box_flags(ops%has_outgoing_a)
    !   -> (first_box(F):last_box(L)), 1 where the element was built, else 0.
    function box_flags(flags) result(values)
        type(ArrayDescriptor1), intent(in) :: flags
        integer(c_int32_t), pointer :: values(:)
        integer(c_int32_t), pointer :: flat(:)
        nullify (values)
        if (.not. contiguous_as_allocated(flags%base, flags%element_length, INT32_BYTES, &
                                          flags%dim%extent, flags%dim%stride)) return
        call c_f_pointer(flags%base, flat, flags%dim%extent)
        values(flags%dim(1)%lower:) => flat
    end function box_flags

    ! ace_to_wave(-1:direction count + 2, 1:term count, 0:7)
    !   = (direction, packed position, child octant).
    function ace_to_wave_table(ops) result(table)
        type(FmmOperators), intent(in) :: ops
        complex(c_float_complex), pointer :: table(:, :, :)
        table => complex_array3(ops%ace_to_wave)
    end function ace_to_wave_table

    ! wave_to_ace(1:term count, -1:direction count + 2, 0:7)
    !   = (packed position, direction, child octant).
    function wave_to_ace_table(ops) result(table)
        type(FmmOperators), intent(in) :: ops
        complex(c_float_complex), pointer :: table(:, :, :)
        table => complex_array3(ops%wave_to_ace)
    end function wave_to_ace_table

    ! One of the six frame tables, e.g. frame_table(fmm%unit_r)
    !   -> (-1:direction count + 2, 1:3).
    function frame_table(frame) result(table)
        type(ArrayDescriptor2), intent(in) :: frame
        real(c_float), pointer :: table(:, :)
        real(c_float), pointer :: flat(:, :)
        nullify (table)
        if (.not. contiguous_as_allocated(frame%base, frame%element_length, REAL_BYTES, &
                                          frame%dim%extent, frame%dim%stride)) return
        call c_f_pointer(frame%base, flat, frame%dim%extent)
        table(frame%dim(1)%lower:, frame%dim(2)%lower:) => flat
    end function frame_table

    ! ---- Descriptor state --------------------------------------------------

    logical function is_allocated_1(descriptor)
        type(ArrayDescriptor1), intent(in) :: descriptor
        is_allocated_1 = iand(descriptor%flags, ACEOPS_FLAG_ALLOCATED) /= 0
    end function is_allocated_1

    logical function is_allocated_2(descriptor)
        type(ArrayDescriptor2), intent(in) :: descriptor
        is_allocated_2 = iand(descriptor%flags, ACEOPS_FLAG_ALLOCATED) /= 0
    end function is_allocated_2

    logical function is_allocated_3(descriptor)
        type(ArrayDescriptor3), intent(in) :: descriptor
        is_allocated_3 = iand(descriptor%flags, ACEOPS_FLAG_ALLOCATED) /= 0
    end function is_allocated_3

    ! ---- Describing host arrays --------------------------------------------
    ! Four forms per element type and shape (allocatable, pointer, lower bound
    ! of kind 4 or 8), each handing the array, seen from 1, and its real lower
    ! bounds to one core per type and shape. The cores take every stride from
    ! the addresses of neighbouring elements, so sections and pointers to
    ! them are described as they lie.

    subroutine describe_int32_vector(descriptor, array)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int32_t), allocatable, target, intent(in) :: array(:)
        if (allocated(array)) call int32_vector(descriptor, array, lbound(array, 1, c_int64_t))
    end subroutine describe_int32_vector

    subroutine describe_int32_vector_pointer(descriptor, array)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int32_t), pointer :: array(:)
        if (associated(array)) call int32_vector(descriptor, array, lbound(array, 1, c_int64_t))
    end subroutine describe_int32_vector_pointer

    subroutine describe_int32_vector_at_4(descriptor, array, lower)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int32_t), target, intent(inout) :: array(:)
        integer(c_int32_t), intent(in) :: lower
        call int32_vector(descriptor, array, int(lower, c_int64_t))
    end subroutine describe_int32_vector_at_4

    subroutine describe_int32_vector_at_8(descriptor, array, lower)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int32_t), target, intent(inout) :: array(:)
        integer(c_int64_t), intent(in) :: lower
        call int32_vector(descriptor, array, lower)
    end subroutine describe_int32_vector_at_8

    subroutine describe_int64_vector(descriptor, array)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int64_t), allocatable, target, intent(in) :: array(:)
        if (allocated(array)) call int64_vector(descriptor, array, lbound(array, 1, c_int64_t))
    end subroutine describe_int64_vector

    subroutine describe_int64_vector_pointer(descriptor, array)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int64_t), pointer :: array(:)
        if (associated(array)) call int64_vector(descriptor, array, lbound(array, 1, c_int64_t))
    end subroutine describe_int64_vector_pointer

    subroutine describe_int64_vector_at_4(descriptor, array, lower)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int64_t), target, intent(inout) :: array(:)
        integer(c_int32_t), intent(in) :: lower
        call int64_vector(descriptor, array, int(lower, c_int64_t))
    end subroutine describe_int64_vector_at_4

    subroutine describe_int64_vector_at_8(descriptor, array, lower)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int64_t), target, intent(inout) :: array(:)
        integer(c_int64_t), intent(in) :: lower
        call int64_vector(descriptor, array, lower)
    end subroutine describe_int64_vector_at_8

    subroutine describe_real64_vector(descriptor, array)
        type(ArrayDescriptor1), intent(out) :: descriptor
        real(c_double), allocatable, target, intent(in) :: array(:)
        if (allocated(array)) call real64_vector(descriptor, array, lbound(array, 1, c_int64_t))
    end subroutine describe_real64_vector

    subroutine describe_real64_vector_pointer(descriptor, array)
        type(ArrayDescriptor1), intent(out) :: descriptor
        real(c_double), pointer :: array(:)
        if (associated(array)) call real64_vector(descriptor, array, lbound(array, 1, c_int64_t))
    end subroutine describe_real64_vector_pointer

    subroutine describe_real64_vector_at_4(descriptor, array, lower)
        type(ArrayDescriptor1), intent(out) :: descriptor
        real(c_double), target, intent(inout) :: array(:)
        integer(c_int32_t), intent(in) :: lower
        call real64_vector(descriptor, array, int(lower, c_int64_t))
    end subroutine describe_real64_vector_at_4

    subroutine describe_real64_vector_at_8(descriptor, array, lower)
        type(ArrayDescriptor1), intent(out) :: descriptor
        real(c_double), target, intent(inout) :: array(:)
        integer(c_int64_t), intent(in) :: lower
        call real64_vector(descriptor, array, lower)
    end subroutine describe_real64_vector_at_8

    subroutine describe_int32_matrix(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), allocatable, target, intent(in) :: array(:, :)
        if (allocated(array)) &
            call int32_matrix(descriptor, array, lbound(array, kind=c_int64_t), .false.)
    end subroutine describe_int32_matrix

    subroutine describe_int32_matrix_pointer(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), pointer :: array(:, :)
        if (associated(array)) &
            call int32_matrix(descriptor, array, lbound(array, kind=c_int64_t), .false.)
    end subroutine describe_int32_matrix_pointer

    subroutine describe_int32_matrix_at_4(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), target, intent(inout) :: array(:, :)
        integer(c_int32_t), intent(in) :: lower(2)
        call int32_matrix(descriptor, array, int(lower, c_int64_t), .false.)
    end subroutine describe_int32_matrix_at_4

    subroutine describe_int32_matrix_at_8(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), target, intent(inout) :: array(:, :)
        integer(c_int64_t), intent(in) :: lower(2)
        call int32_matrix(descriptor, array, lower, .false.)
    end subroutine describe_int32_matrix_at_8

    subroutine describe_int64_matrix(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), allocatable, target, intent(in) :: array(:, :)
        if (allocated(array)) &
            call int64_matrix(descriptor, array, lbound(array, kind=c_int64_t), .false.)
    end subroutine describe_int64_matrix

    subroutine describe_int64_matrix_pointer(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), pointer :: array(:, :)
        if (associated(array)) &
            call int64_matrix(descriptor, array, lbound(array, kind=c_int64_t), .false.)
    end subroutine describe_int64_matrix_pointer

    subroutine describe_int64_matrix_at_4(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), target, intent(inout) :: array(:, :)
        integer(c_int32_t), intent(in) :: lower(2)
        call int64_matrix(descriptor, array, int(lower, c_int64_t), .false.)
    end subroutine describe_int64_matrix_at_4

    subroutine describe_int64_matrix_at_8(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), target, intent(inout) :: array(:, :)
        integer(c_int64_t), intent(in) :: lower(2)
        call int64_matrix(descriptor, array, lower, .false.)
    end subroutine describe_int64_matrix_at_8

    subroutine transposed_int32(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), allocatable, target, intent(in) :: array(:, :)
        if (allocated(array)) &
            call int32_matrix(descriptor, array, lbound(array, kind=c_int64_t), .true.)
    end subroutine transposed_int32

    subroutine transposed_int32_pointer(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), pointer :: array(:, :)
        if (associated(array)) &
            call int32_matrix(descriptor, array, lbound(array, kind=c_int64_t), .true.)
    end subroutine transposed_int32_pointer

    subroutine transposed_int32_at_4(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), target, intent(inout) :: array(:, :)
        integer(c_int32_t), intent(in) :: lower(2)
        call int32_matrix(descriptor, array, int(lower, c_int64_t), .true.)
    end subroutine transposed_int32_at_4

    subroutine transposed_int32_at_8(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), target, intent(inout) :: array(:, :)
        integer(c_int64_t), intent(in) :: lower(2)
        call int32_matrix(descriptor, array, lower, .true.)
    end subroutine transposed_int32_at_8

    subroutine transposed_int64(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), allocatable, target, intent(in) :: array(:, :)
        if (allocated(array)) &
            call int64_matrix(descriptor, array, lbound(array, kind=c_int64_t), .true.)
    end subroutine transposed_int64

    subroutine transposed_int64_pointer(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), pointer :: array(:, :)
        if (associated(array)) &
            call int64_matrix(descriptor, array, lbound(array, kind=c_int64_t), .true.)
    end subroutine transposed_int64_pointer

    subroutine transposed_int64_at_4(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), target, intent(inout) :: array(:, :)
        integer(c_int32_t), intent(in) :: lower(2)
        call int64_matrix(descriptor, array, int(lower, c_int64_t), .true.)
    end subroutine transposed_int64_at_4

    subroutine transposed_int64_at_8(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), target, intent(inout) :: array(:, :)
        integer(c_int64_t), intent(in) :: lower(2)
        call int64_matrix(descriptor, array, lower, .true.)
    end subroutine transposed_int64_at_8

    subroutine children_int32(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), allocatable, target, intent(in) :: array(:)
        if (allocated(array)) call int32_children(descriptor, array, lbound(array, 1, c_int64_t))
    end subroutine children_int32

    subroutine children_int32_pointer(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), pointer :: array(:)
        if (associated(array)) call int32_children(descriptor, array, lbound(array, 1, c_int64_t))
    end subroutine children_int32_pointer

    subroutine children_int32_at_4(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), target, intent(inout) :: array(:)
        integer(c_int32_t), intent(in) :: lower
        call int32_children(descriptor, array, int(lower, c_int64_t))
    end subroutine children_int32_at_4

    subroutine children_int32_at_8(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), target, intent(inout) :: array(:)
        integer(c_int64_t), intent(in) :: lower
        call int32_children(descriptor, array, lower)
    end subroutine children_int32_at_8

    subroutine children_int64(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), allocatable, target, intent(in) :: array(:)
        if (allocated(array)) call int64_children(descriptor, array, lbound(array, 1, c_int64_t))
    end subroutine children_int64

    subroutine children_int64_pointer(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), pointer :: array(:)
        if (associated(array)) call int64_children(descriptor, array, lbound(array, 1, c_int64_t))
    end subroutine children_int64_pointer

    subroutine children_int64_at_4(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), target, intent(inout) :: array(:)
        integer(c_int32_t), intent(in) :: lower
        call int64_children(descriptor, array, int(lower, c_int64_t))
    end subroutine children_int64_at_4

    subroutine children_int64_at_8(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), target, intent(inout) :: array(:)
        integer(c_int64_t), intent(in) :: lower
        call int64_children(descriptor, array, lower)
    end subroutine children_int64_at_8

    subroutine int32_vector(descriptor, array, lower)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int32_t), target, intent(in) :: array(:)
        integer(c_int64_t), intent(in) :: lower
        type(c_ptr) :: first, next
        first = c_null_ptr
        next = c_null_ptr
        if (size(array) > 0) first = c_loc(array(1))
        if (size(array) > 1) next = c_loc(array(2))
        call set_vector(descriptor, INT32_BYTES, size(array, kind=c_int64_t), lower, first, next)
    end subroutine int32_vector

    subroutine int64_vector(descriptor, array, lower)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int64_t), target, intent(in) :: array(:)
        integer(c_int64_t), intent(in) :: lower
        type(c_ptr) :: first, next
        integer(c_int64_t) :: i
        do i = 1, size(array, kind=c_int64_t)
            if (array(i) < INT32_LOWEST .or. array(i) > INT32_HIGHEST) &
                call refuse_int64('(' // text(lower + i - 1) // ')', array(i))
        end do
        first = c_null_ptr
        next = c_null_ptr
        if (size(array) > 0) first = c_loc(array(1))
        if (size(array) > 1) next = c_loc(array(2))
        call set_vector(descriptor, INT64_BYTES, size(array, kind=c_int64_t), lower, first, next)
        descriptor%element_length = INT32_BYTES
    end subroutine int64_vector

    subroutine real64_vector(descriptor, array, lower)
        type(ArrayDescriptor1), intent(out) :: descriptor
        real(c_double), target, intent(in) :: array(:)
        integer(c_int64_t), intent(in) :: lower
        type(c_ptr) :: first, next
        first = c_null_ptr
        next = c_null_ptr
        if (size(array) > 0) first = c_loc(array(1))
        if (size(array) > 1) next = c_loc(array(2))
        call set_vector(descriptor, REAL64_BYTES, size(array, kind=c_int64_t), lower, first, next)
    end subroutine real64_vector

    ! lower is the array's own, in its own order; swap makes the
    ! descriptor's first dimension the array's second.
    subroutine int32_matrix(descriptor, array, lower, swap)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), target, intent(in) :: array(:, :)
        integer(c_int64_t), intent(in) :: lower(2)
        logical, intent(in) :: swap
        type(c_ptr) :: first, next(2)
        first = c_null_ptr
        next = c_null_ptr
        if (size(array) > 0) first = c_loc(array(1, 1))
        if (size(array) > 0 .and. size(array, 1) > 1) next(1) = c_loc(array(2, 1))
        if (size(array) > 0 .and. size(array, 2) > 1) next(2) = c_loc(array(1, 2))
        call set_matrix(descriptor, INT32_BYTES, shape(array, c_int64_t), lower, first, next, swap)
    end subroutine int32_matrix

    subroutine int64_matrix(descriptor, array, lower, swap)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), target, intent(in) :: array(:, :)
        integer(c_int64_t), intent(in) :: lower(2)
        logical, intent(in) :: swap
        type(c_ptr) :: first, next(2)
        integer(c_int64_t) :: i, j
        do j = 1, size(array, 2, c_int64_t)
            do i = 1, size(array, 1, c_int64_t)
                if (array(i, j) < INT32_LOWEST .or. array(i, j) > INT32_HIGHEST) call refuse_int64( &
                    '(' // text(lower(1) + i - 1) // ', ' // text(lower(2) + j - 1) // ')', array(i, j))
            end do
        end do
        first = c_null_ptr
        next = c_null_ptr
        if (size(array) > 0) first = c_loc(array(1, 1))
        if (size(array) > 0 .and. size(array, 1) > 1) next(1) = c_loc(array(2, 1))
        if (size(array) > 0 .and. size(array, 2) > 1) next(2) = c_loc(array(1, 2))
        call set_matrix(descriptor, INT64_BYTES, shape(array, c_int64_t), lower, first, next, swap)
        descriptor%element_length = INT32_BYTES
    end subroutine int64_matrix

    subroutine int32_children(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), target, intent(in) :: array(:)
        integer(c_int64_t), intent(in) :: lower
        type(ArrayDescriptor1) :: by_box
        call int32_vector(by_box, array, lower)
        call every_level(descriptor, by_box)
    end subroutine int32_children

    subroutine int64_children(descriptor, array, lower)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int64_t), target, intent(in) :: array(:)
        integer(c_int64_t), intent(in) :: lower
        type(ArrayDescriptor1) :: by_box
        call int64_vector(by_box, array, lower)
        call every_level(descriptor, by_box)
    end subroutine int64_children

    ! A (box, level) descriptor whose every level is the by-box vector.
    subroutine every_level(descriptor, by_box)
        type(ArrayDescriptor2), intent(inout) :: descriptor
        type(ArrayDescriptor1), intent(in) :: by_box
        descriptor%base = by_box%base
        descriptor%element_length = by_box%element_length
        descriptor%flags = by_box%flags
        descriptor%dim(1) = by_box%dim(1)
        descriptor%dim(2) = ArrayDimension(INT32_HIGHEST - INT32_LOWEST + 1, 0, INT32_LOWEST)
    end subroutine every_level

    ! The library reads the low half of each int64 element as int32 (little
    ! endian): the element's value only when it fits. The descriptors of
    ! int64 arrays say just that: int32 elements (4 bytes) 8 bytes apart.
    subroutine refuse_int64(at, value)
        character(len=*), intent(in) :: at
        integer(c_int64_t), intent(in) :: value
        call refuse('describe: element ' // at // ' of an int64 array is ' // text(value) // &
                    ', outside int32, and the library reads the low 4 bytes of each element ' // &
                    'as int32: keep every value within -2147483648..2147483647, or describe ' // &
                    'an integer(c_int32_t) array')
    end subroutine refuse_int64

    function text(n) result(s)
        integer(c_int64_t), intent(in) :: n
        character(len=:), allocatable :: s
        character(len=24) :: buffer
        write (buffer, '(i0)') n
        s = trim(buffer)
    end function text

    subroutine set_vector(descriptor, bytes, extent, lower, first, next)
        type(ArrayDescriptor1), intent(inout) :: descriptor
        integer(c_int64_t), intent(in) :: bytes, extent, lower
        type(c_ptr), intent(in) :: first, next
        descriptor%element_length = bytes
        descriptor%dim(1) = ArrayDimension(extent, stride_between(first, next, bytes), lower)
        call hold(descriptor%base, descriptor%flags, first, extent > 0)
    end subroutine set_vector

    subroutine set_matrix(descriptor, bytes, extent, lower, first, next, swap)
        type(ArrayDescriptor2), intent(inout) :: descriptor
        integer(c_int64_t), intent(in) :: bytes, extent(2), lower(2)
        type(c_ptr), intent(in) :: first, next(2)
        logical, intent(in) :: swap
        type(ArrayDimension) :: dims(2)
        dims(1) = ArrayDimension(extent(1), stride_between(first, next(1), bytes), lower(1))
        dims(2) = ArrayDimension(extent(2), stride_between(first, next(2), bytes * extent(1)), lower(2))
        descriptor%element_length = bytes
        descriptor%dim = dims
        if (swap) descriptor%dim = dims(2:1:-1)
        call hold(descriptor%base, descriptor%flags, first, all(extent > 0))
    end subroutine set_matrix

    ! Bytes from one element to its neighbour; where there is none, the
    ! stride a contiguous array would have.
    function stride_between(first, next, contiguous) result(bytes)
        type(c_ptr), intent(in) :: first, next
        integer(c_int64_t), intent(in) :: contiguous
        integer(c_int64_t) :: bytes
        bytes = contiguous
        if (c_associated(next)) bytes = distance(first, next)
    end function stride_between

    subroutine hold(base, flags, first, nonempty)
        type(c_ptr), intent(out) :: base
        integer(c_int64_t), intent(inout) :: flags
        type(c_ptr), intent(in) :: first
        logical, intent(in) :: nonempty
        base = c_null_ptr
        if (.not. nonempty) return
        base = first
        flags = ior(flags, ACEOPS_FLAG_ALLOCATED)
    end subroutine hold

    ! ---- Address arithmetic, kept in this one place ------------------------

    function distance(from, to) result(bytes)
        type(c_ptr), intent(in) :: from, to
        integer(c_int64_t) :: bytes
        bytes = int(transfer(to, 0_c_intptr_t) - transfer(from, 0_c_intptr_t), c_int64_t)
    end function distance

    ! base + (index - lower) * stride, without a range check.
    function element_at(d, index) result(at)
        type(ArrayDescriptor1), intent(in) :: d
        integer(c_int64_t), intent(in) :: index
        type(c_ptr) :: at
        integer(c_intptr_t) :: address
        address = transfer(d%base, 0_c_intptr_t) + int((index - d%dim(1)%lower) * d%dim(1)%stride, &
                                                      c_intptr_t)
        at = transfer(address, c_null_ptr)
    end function element_at

    ! The element's address, or null outside the descriptor's bounds.
    function element_in_range(d, index) result(at)
        type(ArrayDescriptor1), intent(in) :: d
        integer(c_int64_t), intent(in) :: index
        type(c_ptr) :: at
        at = c_null_ptr
        if (.not. c_associated(d%base)) return
        if (index < d%dim(1)%lower .or. index >= d%dim(1)%lower + d%dim(1)%extent) return
        at = element_at(d, index)
    end function element_in_range

    function block_op(blocks, level) result(op)
        type(ArrayDescriptor1), intent(in) :: blocks
        integer(c_int64_t), intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        type(OperatorBlock), pointer :: block
        type(c_ptr) :: at

        nullify (op)
        if (blocks%element_length /= BLOCK_BYTES) return
        at = element_in_range(blocks, level)
        if (.not. c_associated(at)) return
        call c_f_pointer(at, block)
        op => complex_array3(block%op)
    end function block_op

    function part_of(store, flags, box, part) result(values)
        type(ArrayDescriptor1), intent(in) :: store, flags
        integer(c_int64_t), intent(in) :: box, part
        complex(c_float_complex), pointer :: values(:)
        type(BoxExpansion), pointer :: element
        integer(c_int32_t), pointer :: flag
        type(c_ptr) :: at

        nullify (values)
        if (part < 1 .or. part > 3 .or. store%element_length /= STORE_BYTES) return
        at = element_in_range(flags, box)
        if (.not. c_associated(at)) return
        call c_f_pointer(at, flag)
        if (flag /= 1) return
        at = element_in_range(store, box)
        if (.not. c_associated(at)) return
        call c_f_pointer(at, element)
        select case (part)
        case (1)
            values => complex_vector(element%part1)
        case (2)
            values => complex_vector(element%part2)
        case default
            values => complex_vector(element%part3)
        end select
    end function part_of

    ! The arrays the library allocates are contiguous, first index fastest;
    ! anything else (or nothing) is not mapped.
    pure logical function contiguous_as_allocated(base, element_length, bytes, extent, stride)
        type(c_ptr), intent(in) :: base
        integer(c_int64_t), intent(in) :: element_length, bytes, extent(:), stride(:)
        integer(c_int64_t) :: expected
        integer :: d
        contiguous_as_allocated = .false.
        if (.not. c_associated(base) .or. element_length /= bytes) return
        expected = bytes
        do d = 1, size(extent)
            if (extent(d) < 0) return
            if (stride(d) /= expected) return
            expected = expected * extent(d)
        end do
        contiguous_as_allocated = .true.
    end function contiguous_as_allocated

    function complex_vector(d) result(values)
        type(ArrayDescriptor1), intent(in) :: d
        complex(c_float_complex), pointer :: values(:)
        complex(c_float_complex), pointer :: flat(:)
        nullify (values)
        if (.not. contiguous_as_allocated(d%base, d%element_length, COMPLEX_BYTES, d%dim%extent, &
                                          d%dim%stride)) return
        call c_f_pointer(d%base, flat, d%dim%extent)
        values(d%dim(1)%lower:) => flat
    end function complex_vector

    function complex_array3(d) result(values)
        type(ArrayDescriptor3), intent(in) :: d
        complex(c_float_complex), pointer :: values(:, :, :)
        complex(c_float_complex), pointer :: flat(:, :, :)
        nullify (values)
        if (.not. contiguous_as_allocated(d%base, d%element_length, COMPLEX_BYTES, d%dim%extent, &
                                          d%dim%stride)) return
        call c_f_pointer(d%base, flat, d%dim%extent)
        values(d%dim(1)%lower:, d%dim(2)%lower:, d%dim(3)%lower:) => flat
    end function complex_array3

end module aceops
